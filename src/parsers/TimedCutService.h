#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/ComWireService.h"

// What the EAS and generic services share: feeds without story framing, cut by size, by an
// optional end text after a minimum length, and by silence; slugs made of a prefix, a running
// number and a piece of the story.
class CTimedCutService : public CComWireService {
public:
    // Refills of at least this many bytes are followed by another read at once.
    static constexpr int kBurstBytes = 500000;

    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    int ParseStory() override;

    // Moves the elapsed-time clock to the tick count.
    void AdvanceElapsedClock();

    int m_nMinLength = 1;
    int m_nMaxLength = 16384;
    std::int64_t m_nTimeoutMs = 30000;
    std::string m_strSlugPrefix = "GF";
    int m_nSlugOffset = 0;
    int m_nSlugLength = 17;
    std::string m_strEndText;
    std::int64_t m_nSlugCounter = 0;
    std::uint64_t m_nClockMs = 0;
    std::uint64_t m_nLastDataMs = 0;

protected:
    // The cut fields of the "Service%u" value start at field `cutFields` (the wire type is field 0).
    CTimedCutService(IServiceContext& context, int wireType, const std::vector<std::string>& fields,
                     std::size_t cutFields);

    // One read of the input into m_InputBuffer, from position 0; the number of bytes it brought.
    virtual int RefillInput() = 0;
    // Sees the bytes not yet fed before they are.
    virtual void BeforeFeeding() {}
    // Every call that does not end a story while feeding ends here.
    virtual void AfterReading() {}

    // A silence cut needs at least one byte of story whatever the minimum.
    bool m_bSilenceNeedsText = false;

private:
    int Length() const { return m_nStoryLength - m_nTextPos; }
    bool SilenceEndsStory() const;
    // Hands out the bytes fed in this call, which may span refills.
    void HandOutRaw(const std::uint8_t** ppRaw, int* pnRaw, int blockStart, int fed);

    // Set by a silence cut, cleared when bytes arrive: one spell of silence cuts one story.
    bool m_bSilenceCut = false;
    int m_nLastRefill = 0;
    std::vector<std::uint8_t> m_RawOut;
};

// The comma-separated fields of a "Service%u" value, empty ones kept.
std::vector<std::string> SplitServiceValue(const std::string& value);

#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "capture/ComWireService.h"

// The service of the AP-style header wires (SYN .. SOH .. US .. LF, then "p c slug"), the IRN wire
// 75 and the header wire without a start sequence 105; it also hosts the feed readers above 105.
class CAPService : public CComWireService {
public:
    // The end markers are those of the wire type's row.
    CAPService(IServiceContext& context, std::uint16_t wireType);
    ~CAPService() override = default;

    int ParseStory() override;
    // The settings members and ReadSettings join with the feed readers that use them; until then
    // only the now-playing keys are read here.
    void ReadSettings(const std::string& section, const std::string& iniPath) override;

    // Turns the VT accent sequences of a slug (at most 24 characters, terminated) into single
    // code page 437 letters, in place.
    static void ConvertSlugAccents(char* slug);

    char m_szSynSynSoh[4] = {'\x16', '\x16', '\x01', '\0'};

    static constexpr int kRefeedFieldCount = 15;
    // (offset - 1, length) of each refeed field in a fixed-column now-playing line: -1 for an
    // offset that is absent or 0.
    std::array<std::pair<int, int>, kRefeedFieldCount> m_RefeedColumns{};

protected:
    // The ways out of ParseStory; every case leaves through one of them. The drop flag turns a
    // keep or a store into 0.
    int Keep() const { return m_bDropStory ? 0 : 1; }
    int Reject();
    int Drop() const { return 0; }
    int Store(const char* text, int n);

    // Set when a rule fails; lives for one ParseStory call.
    bool m_bDropStory = false;

private:
    // text is the working copy, exactly the story's bytes.
    int ParseApHeader(std::string_view text);
    int ParseIrn(std::string_view text);
    // The now-playing types: their fields, or the capture switch of type 107.
    int ParseNowPlaying(std::string_view text);
    void ReadNowPlayingSettings(const std::string& section, const std::string& iniPath);
};

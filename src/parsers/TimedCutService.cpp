/*
 * A wire service that cuts its byte stream into stories by end text, by length or by a silence
 * timeout, and names each story with a numbered slug. ReadStory feeds the input through AddChar
 * until one of these cuts happens. It hands the raw bytes fed on the way back to the caller,
 * collecting them in m_RawOut whenever a refill would overwrite them. The clock fields,
 * m_nLastDataMs and m_bSilenceCut decide when a quiet line ends the story.
 */
#include "parsers/TimedCutService.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Globals.h"
#include "parsers/StoryText.h"
#include "platform/Profile.h"

// Every comma makes a field, so "a,,b" gives {"a","","b"}, and an empty value gives one empty
// field.
std::vector<std::string> SplitServiceValue(const std::string& value) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = value.find(',', pos);
        fields.push_back(value.substr(pos, comma - pos));
        if (comma == std::string::npos)
            return fields;
        pos = comma + 1;
    }
}

CTimedCutService::CTimedCutService(IServiceContext& context, int wireType, const std::vector<std::string>& fields,
                                   std::size_t cutFields)
    : CComWireService(context, wireType) {
    // Each field counts only when all before it are there; a missing one keeps its default.
    auto number = [&](std::size_t i) { return platform::ParseLeadingInt(fields[cutFields + i]); };
    // The fields after cutFields, in order, are: minimum length, maximum length, timeout in
    // seconds, slug prefix, 1-based slug offset, slug length and end text.
    const std::size_t present = fields.size() > cutFields ? fields.size() - cutFields : 0;
    // Lengths stay inside the story buffer, so a cut always comes before the buffer is full.
    if (present > 0)
        m_nMinLength = std::clamp(number(0), 0, kMaxStoryLength);
    if (present > 1)
        m_nMaxLength = std::clamp(number(1), 1, kMaxStoryLength);
    // Seconds to milliseconds: 5 gives 5000.
    if (present > 2)
        m_nTimeoutMs = static_cast<std::int64_t>(number(2)) * 1000;
    if (present > 3)
        m_strSlugPrefix = fields[cutFields + 3];
    // The offset is 1-based in the field, so 1 and 0 both become 0.
    if (present > 4)
        m_nSlugOffset = std::max(number(4) - 1, 0);
    if (present > 5)
        m_nSlugLength = number(5);
    if (present > 6)
        m_strEndText = fields[cutFields + 6];
    // With no end text no end marker is set, and only length and silence cut a story.
    SetEndMarkers(m_strEndText.empty() ? nullptr : m_strEndText.c_str(), nullptr, nullptr, true);

    // Silence counts from the service's start.
    AdvanceElapsedClock();
    m_nLastDataMs = m_nClockMs;
}

void CTimedCutService::AdvanceElapsedClock() { m_nClockMs = GetTickCount64Wrap(); }

// Silence cuts a story once only until data comes again, and never cuts one that is shorter than
// the minimum, or empty when text is needed. The tick difference is read as signed and must exceed
// the timeout.
bool CTimedCutService::SilenceEndsStory() const {
    if (m_bSilenceCut || Length() < m_nMinLength || (m_bSilenceNeedsText && Length() < 1))
        return false;
    return static_cast<std::int64_t>(m_nClockMs - m_nLastDataMs) > m_nTimeoutMs;
}

// Returns true once a story is complete. A story that has not ended yet stays in the buffer, and
// the next call keeps feeding it.
bool CTimedCutService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    m_RawOut.clear();
    int blockStart = m_nInputPos;
    int fed = 0;
    bool complete = false;
    for (;;) {
        if (m_nInputPos >= m_nInputCount) {
            // The next refill overwrites the block: keep what this call fed of it.
            if (fed > 0)
                m_RawOut.insert(m_RawOut.end(), m_InputBuffer.get() + blockStart, m_InputBuffer.get() + blockStart + fed);
            m_nLastRefill = RefillInput();
            blockStart = 0;
            fed = 0;
            AdvanceElapsedClock();
            // With no data, the story ends only when the silence rule allows it, and the call then
            // stops either way.
            if (m_nLastRefill <= 0) {
                if (SilenceEndsStory()) {
                    m_bSilenceCut = true;
                    MarkStoryComplete();
                    complete = true;
                }
                break;
            }
            // New data restarts the silence clock and allows another silence cut.
            m_nLastDataMs = m_nClockMs;
            m_bSilenceCut = false;
            if (Length() >= m_nMaxLength)
                complete = true;
        }

        BeforeFeeding();
        while (m_nInputPos < m_nInputCount) {
            const bool marker = AddChar(static_cast<char>(m_InputBuffer[m_nInputPos]));
            ++m_nInputPos;
            ++fed;
            // A marker ends the story only once the minimum length is reached; reaching the
            // maximum ends it in every case.
            if ((marker && Length() >= m_nMinLength) || Length() >= m_nMaxLength) {
                MarkStoryComplete();
                HandOutRaw(ppRaw, pnRaw, blockStart, fed);
                return true;
            }
        }
        // A refill smaller than a full burst means no more input is waiting, so the call returns
        // instead of refilling again.
        if (m_nLastRefill < kBurstBytes)
            break;
    }
    if (complete)
        MarkStoryComplete();
    AfterReading();
    HandOutRaw(ppRaw, pnRaw, blockStart, fed);
    return complete;
}

// When nothing was saved, the caller gets a pointer straight into the input buffer, which holds
// only until the next refill. Otherwise the last block is appended to m_RawOut, which then holds
// every byte this call fed.
void CTimedCutService::HandOutRaw(const std::uint8_t** ppRaw, int* pnRaw, int blockStart, int fed) {
    const std::uint8_t* block = m_InputBuffer.get() + blockStart;
    if (m_RawOut.empty()) {
        *ppRaw = block;
        *pnRaw = fed;
        return;
    }
    m_RawOut.insert(m_RawOut.end(), block, block + fed);
    *ppRaw = m_RawOut.data();
    *pnRaw = static_cast<int>(m_RawOut.size());
}

int CTimedCutService::ParseStory() {
    m_nStoryStart = 0;
    m_nBodyStart = 0;
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';

    char number[24];
    // Prefix "WX" and counter 7 give "WX-0007". The counter goes up for every story parsed.
    std::snprintf(number, sizeof number, "-%04lld", static_cast<long long>(m_nSlugCounter));
    ++m_nSlugCounter;
    std::string slug = m_strSlugPrefix + number;
    const std::string_view text = StoryView(*this);
    const auto extract = static_cast<std::size_t>(std::clamp(m_nSlugLength, 0, static_cast<int>(kSlugChars)));
    // The extract is taken only when the offset plus its length lies strictly before the end of
    // the text; otherwise the slug is the prefix and number alone.
    if (static_cast<std::size_t>(m_nSlugOffset) + extract < text.size())
        slug += FieldAt(text, static_cast<std::size_t>(m_nSlugOffset), extract);
    // The slug keeps 24 characters at most and is cut at its first line end after text.
    SetSlug(m_Header, CutAtLineEndAfterText(FieldAt(slug, 0, kSlugChars)));
    return 1;
}

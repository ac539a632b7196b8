/*
 * Collects one story at a time into a fixed buffer and cuts it into wire-file frames. AddChars
 * copies quiet runs whole and hands every other byte to AddChar, which feeds the used end matchers
 * and decides completion from their verdict or a full buffer. Services that cut stories themselves
 * use StoreStoryText or MarkStoryComplete instead. A complete story goes out as BuildHeaderFrame,
 * then BuildNextTextFrame repeatedly from m_nTextPos, then BuildBreakFrame, and ResetStory or
 * DropStoryFrom start collection again.
 */
#include "capture/WireService.h"

#include <algorithm>
#include <cstring>

#include "capture/QuietScan.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/Profile.h"

namespace {

// Linux only, so read without write-back: the song-report host of the Live365 format.
constexpr const char* kLive365HostKey = "Live365 Song Report Host";
constexpr const char* kLive365DefaultHost = "www.live365.com";

} // namespace


// The buffer's pages are not touched until a story uses them; only the byte after the (empty)
// story must be zero.
CWireService::CWireService() : m_szStory(std::make_unique_for_overwrite<char[]>(kStoryBufferSize)) {
    m_szStory[0] = '\0';
    // With no marker used, AddChar's verdict stays false, so until a service sets its markers only
    // a full buffer ends a story.
    SetEndMarkers(nullptr, nullptr, nullptr, true);
    ResetStory();
}

CWireService::~CWireService() = default;

bool CWireService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    *ppRaw = nullptr;
    *pnRaw = 0;
    return false;
}

int CWireService::ParseStory() { return 0; }

void CWireService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_RefeedTargets.ReadSettings(
        CRefeedKeys(section, iniPath,
                    [this](const std::string& key, const std::string& value) { ReportInvalidKey(key, value); }));
    m_strLive365Host =
        platform::GetPrivateProfileString(section, kLive365HostKey, kLive365DefaultHost, kIniValueBufferSize, iniPath);
}

bool CWireService::StoryUnderway() const {
    // A complete story counts even if it is blank. Otherwise one byte above 0x20 other than 0x7f
    // is enough: a buffer of CR, LF and spaces is not under way, but the same buffer with one
    // letter added is.
    if (m_nStoryLength <= 0)
        return false;
    if (m_bStoryComplete)
        return true;
    const char* text = m_szStory.get();
    return std::any_of(text, text + m_nStoryLength, [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte > 0x20 && byte != 0x7f;
    });
}

bool CWireService::AddChar(char ch) {
    // A caller that keeps feeding a full story gets it handed out again, never a write past the end.
    if (m_nStoryLength >= kMaxStoryLength) {
        MarkStoryComplete();
        return true;
    }
    // A zero byte is kept as 0x80 so it cannot end the zero-terminated text early; the matchers
    // still see the byte as it came.
    m_szStory[m_nStoryLength] = ch == '\0' ? '\x80' : ch;

    bool verdict = false;
    // Matchers count as used from index 0 on, and the loop stops at the first unused one, so with
    // m1 null none is fed even if m2 or m3 is set.
    if (m_bEndMarkerUsed[0]) {
        verdict = m_bAllMarkersMustMatch;
        // Every used matcher sees every byte, so each one's sticky match stays current.
        for (int i = 0; i < kEndMarkerCount && m_bEndMarkerUsed[i]; ++i) {
            const bool matched = m_EndMarkers[i].AddChar(ch);
            verdict = m_bAllMarkersMustMatch ? (verdict && matched) : (verdict || matched);
        }
    }
    ++m_nStoryLength;

    // Example: after the 1048575th byte, m_nStoryLength + 1 equals kStoryBufferSize, so the story
    // is complete even if no marker matched.
    const bool complete = verdict || m_nStoryLength + 1 >= kStoryBufferSize;
    if (complete)
        m_szStory[m_nStoryLength] = '\0';
    m_bStoryComplete = complete;
    return complete;
}

int CWireService::AddChars(const char* bytes, int n, QuietScan::Steps steps) {
    int used = 0;
    while (used < kEndMarkerCount && m_bEndMarkerUsed[used])
        ++used;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    QuietScan scan(steps);
    int scanFor = -1;  // the matchers, one bit each, that had matched when the scan was set up
    int done = 0;
    while (done < n) {
        // A run goes in whole while every used matcher that has not matched waits for its first
        // character and the verdict cannot turn true on a byte that changes no matcher; the byte
        // that fills the buffer is left to AddChar.
        bool quiet = true;
        bool anyWaiting = false;
        int matched = 0;
        // A matcher in the middle of a match, or one that matched where any one is enough, ends
        // quiet mode for this byte. One that already matched where all must match is settled and
        // is left out of the scan.
        for (int i = 0; i < used && quiet; ++i) {
            const CParseData& marker = m_EndMarkers[i];
            if (marker.IsWaitingForStart())
                anyWaiting = true;
            else if (marker.m_bMatched && m_bAllMarkersMustMatch)
                matched |= 1 << i;
            else
                quiet = false;
        }
        // One byte is held back: at 1048574 bytes room is 0, so that byte goes through AddChar,
        // which completes the story at 1048575.
        const int room = kMaxStoryLength - 1 - m_nStoryLength;
        if (quiet && (anyWaiting || used == 0) && room > 0) {
            if (matched != scanFor) {
                scan.Clear();
                for (int i = 0; i < used; ++i)
                    if ((matched & (1 << i)) == 0)
                        scan.Add(m_EndMarkers[i].m_szPattern, m_EndMarkers[i].m_nPatternLength);
                scanFor = matched;
            }
            const int limit = std::min(n - done, room);
            // Bytes of a run bypass AddChar, so the matchers never see them; they stay correct
            // because each unmatched matcher still waits for its first character.
            const int run = scan.CopyQuiet(in + done, limit, m_szStory.get() + m_nStoryLength);
            if (run > 0) {
                m_nStoryLength += run;
                m_bStoryComplete = false;
                done += run;
            }
            // Short of the limit the scan stopped where a marker may begin.
            if (run == limit)
                continue;
        }
        if (AddChar(bytes[done++]))
            return done;
    }
    return done;
}

void CWireService::MarkStoryComplete() {
    m_nStoryLength = std::clamp(m_nStoryLength, 0, kMaxStoryLength);
    m_nTextPos = std::clamp(m_nTextPos, 0, m_nStoryLength);
    m_szStory[m_nStoryLength] = '\0';
    m_bStoryComplete = true;
}

int CWireService::StoreStoryText(const char* text, int n) {
    n = text == nullptr ? 0 : std::clamp(n, 0, kMaxStoryLength);
    // A text taken from the buffer itself cannot run on past the buffer's end.
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_szStory.get());
    // Example: text at offset 1000 in the buffer with n of 1048575 is cut to 1047575, and memmove
    // copes with the overlap.
    if (at >= begin && at < begin + kStoryBufferSize)
        n = std::min(n, kMaxStoryLength - static_cast<int>(at - begin));
    if (n > 0)
        std::memmove(m_szStory.get(), text, static_cast<std::size_t>(n));
    m_nStoryLength = n;
    m_nTextPos = 0;
    MarkStoryComplete();
    return n;
}

void CWireService::ResetStory() {
    m_Header = tagStoryHeader{};
    m_Header.wWireType = static_cast<std::uint16_t>(m_nWireType);
    std::memcpy(m_Header.szExt, "EXT", 4);
    m_Header.wVersion = 1;
    ResetHeaderDefaults();
    m_nStoryLength = 0;
    m_nTextPos = 0;
    m_nStoryStart = 0;
    m_nBodyStart = 0;
    m_bStoryComplete = false;
    for (CParseData& marker : m_EndMarkers)
        marker.Reset();
}

// Zero or less starts over, header included. A length at or past the current one changes nothing
// and leaves the matchers untouched. Otherwise the tail goes and every matcher restarts, so no
// partial match from the dropped bytes carries over.
void CWireService::DropStoryFrom(int length) {
    if (length <= 0) {
        ResetStory();
        return;
    }
    if (length >= m_nStoryLength)
        return;
    m_nStoryLength = length;
    m_bStoryComplete = false;
    for (CParseData& marker : m_EndMarkers)
        marker.Reset();
}

void CWireService::ResetHeaderDefaults() {
    std::memset(m_Header.szSlug, 0, sizeof m_Header.szSlug);
    std::memcpy(m_Header.szSlug, "Unknown", 8);
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
}

void CWireService::StampStoryTime() { StampLocalTime(m_Header, platform::Clock().Now()); }

void CWireService::BuildHeaderFrame(std::uint8_t* frame) {
    StampStoryTime();
    m_Header.wIndex = m_nStoryIndex;
    m_Header.wFrame = m_nStoryFrame;
    m_Header.wWireType = static_cast<std::uint16_t>(m_nWireType);
    m_Header.wStoryStart = static_cast<std::uint16_t>(m_nStoryStart);
    m_Header.wBodyStart = static_cast<std::uint16_t>(m_nBodyStart);
    std::memcpy(m_Header.szExt, "EXT", 4);
    m_Header.wVersion = 1;
    EncodeHeaderFrame(m_Header, frame);
}

bool CWireService::BuildNextTextFrame(std::uint8_t* frame) {
    std::memset(frame, 0, kFrameSize);
    frame[kFrameTypeOffset] = kFrameTypeText;
    SetFrameNumber(frame, m_Header.wIndex);
    if (m_nTextPos >= m_nStoryLength)
        return false;
    const int count = std::min(m_nStoryLength - m_nTextPos, kTextBytesPerFrame);
    std::memcpy(frame + kFramePayloadOffset, m_szStory.get() + m_nTextPos, static_cast<std::size_t>(count));
    m_nTextPos += count;
    return true;
}

void CWireService::BuildBreakFrame(std::uint8_t* frame) { EncodeBreakFrame(m_Header.wIndex, frame); }

void CWireService::SetEndMarkers(const char* m1, const char* m2, const char* m3, bool bAll) {
    const char* const markers[kEndMarkerCount] = {m1, m2, m3};
    for (int i = 0; i < kEndMarkerCount; ++i) {
        m_EndMarkers[i].SetPattern(markers[i]);
        m_bEndMarkerUsed[i] = markers[i] != nullptr;
    }
    m_bAllMarkersMustMatch = bAll;
}

// Example with delimiter ',' over "a,,b": the first call returns a pointer at a and keeps one at
// the first comma. A call with null str then skips both commas and returns b, and the call after
// that finds the end and returns null.
char* CWireService::NextToken(char* str, const char* delims) {
    if (delims == nullptr)
        return nullptr;
    char* pos = str != nullptr ? str : m_pszTokenPos;
    if (pos == nullptr)
        return nullptr;
    pos += std::strspn(pos, delims);
    if (*pos == '\0')
        return nullptr;
    m_pszTokenPos = pos + std::strcspn(pos, delims);
    return pos;
}

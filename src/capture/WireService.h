#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "access/MyAsyncSocket.h"
#include "capture/ParseData.h"
#include "capture/QuietScan.h"
#include "capture/Refeed.h"
#include "capture/RefeedTargets.h"
#include "wirefile/WireFormat.h"

// The base of every capture service: the story being collected (text, length, header), its three
// end-of-story matchers, the per-service settings that start-up stores and the pipeline reads, and
// the builders of the frames the pipeline hands to the wire file.
class CWireService {
public:
    // One contiguous buffer: at most 1048575 story bytes and the zero that ends a complete story.
    static constexpr int kStoryBufferSize = 1048576;
    static constexpr int kMaxStoryLength = kStoryBufferSize - 1;
    static constexpr int kEndMarkerCount = 3;
    static constexpr int kLetterCount = 26;

    CWireService();
    virtual ~CWireService();
    CWireService(const CWireService&) = delete;
    CWireService& operator=(const CWireService&) = delete;

    // True when a complete story is in the buffer; *ppRaw/*pnRaw are the raw bytes this call took.
    // The base has no input.
    virtual bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw);
    // What ParseStory returns for a story it cannot parse yet: the service waits for something in
    // the background (a feed item's page). The story stays in the buffer, and the service's
    // ReadStory completes it again once that is in.
    static constexpr int kParseWaiting = -1;

    // Fills the header's letters, slug and offsets; 0 drops the story.
    virtual int ParseStory();
    // Whether the story ReadStory completed was kept (stored, filtered out or held). A service with
    // an input hands it on; the base has none.
    virtual void StoryDone(bool /*kept*/) {}
    // True once when the story under way must end unfinished (its line was lost) before anything
    // more is read; the base has no input.
    virtual bool TakeStoryCut() { return false; }
    // What the service read is kept at its source until its stories are kept (a file, a page);
    // false for bytes that are only in memory once read.
    virtual bool KeepsReadBytes() const { return true; }
    // The base reads the refeed keys: every service has the refeed targets.
    virtual void ReadSettings(const std::string& section, const std::string& iniPath);

    // Appends one input byte; true when the story is complete (markers, or the buffer is full).
    bool AddChar(char ch);
    // AddChar over up to n bytes: stops after the byte that completes the story and returns the
    // bytes taken; m_bStoryComplete then tells whether the last of them completed it. Runs where no
    // end marker can start and no byte is translated are copied whole.
    int AddChars(const char* bytes, int n) { return AddChars(bytes, n, QuietScan::Widest()); }
    // The same with the quiet runs found in steps of the given width, to measure one against another.
    int AddChars(const char* bytes, int n, QuietScan::Steps steps);
    // For services that cut a story themselves: ends the text with a zero and marks it complete.
    void MarkStoryComplete();
    // Replaces the story text with n bytes of text (cut to the buffer) and marks it complete; the
    // text may lie inside the story buffer. Returns the number of bytes kept.
    int StoreStoryText(const char* text, int n);

    void ResetStory();
    // Cuts the story under way back to its first `length` bytes, its end markers waiting afresh.
    void DropStoryFrom(int length);
    // The buffer holds a story, or the start of one: more than the blank and control bytes that
    // may come between two stories.
    bool StoryUnderway() const;
    void ResetHeaderDefaults();
    void StampStoryTime();
    void SetStoryIndex(std::uint16_t index) { m_nStoryIndex = index; }
    void SetStoryFrame(std::uint16_t frame) { m_nStoryFrame = frame; }
    void SetWireType(std::uint16_t wireType) { m_nWireType = wireType; }
    int GetWireType() const { return m_nWireType; }
    tagStoryHeader* GetStoryHeader() { return &m_Header; }

    // Each fills a whole 256-byte frame in the wire file's layout.
    void BuildHeaderFrame(std::uint8_t* frame);
    bool BuildNextTextFrame(std::uint8_t* frame);
    void BuildBreakFrame(std::uint8_t* frame);

    // Null marks a matcher unused; an empty text is used and matches on the first byte. bAll: every
    // used matcher must have matched, else any one.
    void SetEndMarkers(const char* m1, const char* m2, const char* m3, bool bAll);

    // strtok-like over the story text, but it never writes into the text: the token ends at the
    // next delimiter, which the caller finds itself. Null str goes on from the kept position.
    char* NextToken(char* str, const char* delims);

    std::unique_ptr<char[]> m_szStory;
    tagStoryHeader m_Header;
    int m_nServiceNumber = 0;
    std::uint8_t m_bMailGoodStories = 0;
    std::string m_strGoodStoriesEmailTo;
    std::uint8_t m_bMailFilteredStories = 0;
    std::string m_strFilteredStoriesEmailTo;
    int m_nWireType = -1;
    std::uint8_t m_bWriteStoriesToFiles = 0;
    std::string m_strStoriesPath;
    std::uint8_t m_bAddZoltHeader = 0;
    std::array<std::string, kLetterCount> m_strCategoryNames;
    std::array<std::string, kLetterCount> m_strPriorityNames;
    int m_nPruneDay = 0;
    int m_nMaxLinesInIdx = 0;
    int m_nMaxAgeInDays = 999;
    std::uint8_t m_bCategoryInPath = 0;
    int m_nMaxIdleMs = 0;
    // Monotonic milliseconds (platform::Clock().MonotonicMs()) of the last story that parsed.
    std::uint64_t m_nLastStoryTick = 0;
    std::uint8_t m_bIdleWarned = 0;
    std::string m_strIdleEmailTo;
    char m_cForcedPriority = 0;
    char m_cForcedCategory = 0;
    int m_nStoryLength = 0;
    int m_nTextPos = 0;
    std::uint8_t m_bDelete00 = 0;
    std::uint8_t m_bDelete80 = 0;
    // Every service owns one; idle, it holds no descriptor, thread or timer.
    CMyAsyncSocket m_AsyncSocket;
    // The now-playing fields and the refeed targets, read once at start-up.
    tagRefeedFields m_Refeed;
    CRefeedTargets m_RefeedTargets;
    // Where the Live365 format's song reports go.
    std::string m_strLive365Host;

    std::uint8_t m_bCaptureEnabled = 1;
    int m_nInputType = 0;
    char* m_pszTokenPos = nullptr;
    std::uint16_t m_nStoryIndex = 0;
    std::uint16_t m_nStoryFrame = 0;
    CParseData m_EndMarkers[kEndMarkerCount];
    bool m_bEndMarkerUsed[kEndMarkerCount] = {};
    bool m_bAllMarkersMustMatch = true;
    int m_nStoryStart = 0;
    int m_nBodyStart = 0;
    bool m_bStoryComplete = false;

protected:
    // A setting that cannot be used; a service with a station shows "Invalid INI setting: %s".
    virtual void ReportInvalidSetting(const std::string& /*value*/) {}
    // The same for a key of the service's own section.
    virtual void ReportInvalidKey(const std::string& /*key*/, const std::string& /*value*/) {}
};

#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// The bytes of the wire file and its index, which the separate browsing program reads while the
// station writes. Everything on disk is little-endian and encoded byte by byte here; nothing relies
// on how the compiler lays out a struct.

inline constexpr int kFrameSize = 256;
inline constexpr int kTextBytesPerFrame = 253;
inline constexpr int kMaxTextFrames = 254;
inline constexpr int kMaxStoryTextBytes = kTextBytesPerFrame * kMaxTextFrames;  // 64262
inline constexpr std::uint32_t kMaxFrames = 65536;
inline constexpr int kStoryHeaderSize = 56;
inline constexpr int kIndexEntrySize = 38;
inline constexpr int kMaxStoryCount = 65535;

// Frame types (frame byte 0). 0 and 3 are never written; 5 and up are damage.
inline constexpr std::uint8_t kFrameTypeHeader = 1;
inline constexpr std::uint8_t kFrameTypeText = 2;
inline constexpr std::uint8_t kFrameTypeBreak = 4;

// Frame layout: byte 0 type, bytes 1-2 story number, bytes 3-255 payload.
inline constexpr int kFrameTypeOffset = 0;
inline constexpr int kFrameNumberOffset = 1;
inline constexpr int kFramePayloadOffset = 3;

// A 256-byte unit of the data file.
struct tagWireFrame {
    std::uint8_t bytes[kFrameSize];
};

// The 56-byte story header (frame bytes 3 to 58 of a header frame); its first 38 bytes are the
// story's index entry.
struct tagStoryHeader {
    char cPriority = 0;
    char cCategory = 0;
    char szSlug[25] = {};
    std::uint8_t byMonth = 0;
    std::uint8_t byDay = 0;
    std::uint8_t byYear = 0;  // year - 1900
    std::uint8_t byHour = 0;
    std::uint8_t byMinute = 0;
    std::uint16_t wFrame = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wReserved = 0;
    char szExt[4] = {};
    std::uint16_t wVersion = 0;
    std::uint16_t wWireType = 0;
    std::uint16_t wStoryStart = 0;
    std::uint16_t wBodyStart = 0;
    std::uint8_t byReserved[6] = {};
};

// One 38-byte index entry, kept as its bytes.
struct tagWireIndexEntry {
    std::uint8_t bytes[kIndexEntrySize];

    // Empty when its first 22 bytes are all '@'.
    bool IsEmpty() const;
    std::uint16_t StoryNumber() const;  // bytes 34-35
    std::uint16_t HeaderFrame() const;  // bytes 32-33
    void SetEmpty();                    // 38 '@'
};

// The slug as text: the field holds at most 25 characters and need not end in a zero.
std::string SlugOf(const tagStoryHeader& header);

void EncodeStoryHeader(const tagStoryHeader& header, std::uint8_t* out56);
tagStoryHeader DecodeStoryHeader(const std::uint8_t* in56);
void EncodeIndexEntry(const tagStoryHeader& header, tagWireIndexEntry& entry);

// Month, day, year, hour and minute of the header from the local time of `now`.
void StampLocalTime(tagStoryHeader& header, std::time_t now);
// The story a new store starts with: priority and category 'z', slug "Unknown", stamped with the
// local time now.
tagStoryHeader PlaceholderHeader(std::uint16_t number, std::uint16_t frame);

// Whole 256-byte frames: a header frame carrying the header's story number, and the break after
// story `number` (which carries number + 1).
void EncodeHeaderFrame(const tagStoryHeader& header, std::uint8_t* frame);
void EncodeBreakFrame(std::uint16_t number, std::uint8_t* frame);

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint8_t FrameType(const std::uint8_t* frame) { return frame[kFrameTypeOffset]; }
inline std::uint16_t FrameNumber(const std::uint8_t* frame) { return ReadLe16(frame + kFrameNumberOffset); }
inline void SetFrameNumber(std::uint8_t* frame, std::uint16_t number) { WriteLe16(frame + kFrameNumberOffset, number); }

// Index entry bytes that count as empty: the first 22 all '@'.
inline bool IsEmptyEntry(const std::uint8_t* entry) {
    for (int i = 0; i < 22; ++i)
        if (entry[i] != '@')
            return false;
    return true;
}

// A header frame that stands where it says and carries the number it names, with an entry that
// cannot pass for an empty one: only such a header can stand in the index. Inline: the rebuild
// asks it of every header frame of the file.
inline bool IsSoundHeaderFrame(const std::uint8_t* frame, std::uint32_t pos) {
    const std::uint8_t* header = frame + kFramePayloadOffset;
    return FrameType(frame) == kFrameTypeHeader && ReadLe16(header + 34) == FrameNumber(frame) &&
           ReadLe16(header + 32) == pos && !IsEmptyEntry(header);
}

// 1 when story number a is newer than b, 0 when equal, -1 when older (numbers wrap at 16 bits).
inline int CompareStoryNumbers(std::uint16_t a, std::uint16_t b) {
    const bool topA = (a & 0x8000) != 0;
    const bool topB = (b & 0x8000) != 0;
    if (topA == topB)
        return a > b ? 1 : (a == b ? 0 : -1);
    // Numbers straddling the wrap: a high number far past the middle is older than a small one.
    if (topA)
        return a <= 0xC000 ? 1 : -1;
    return b > 0xC000 ? 1 : -1;
}

#pragma once
// The wire store's bytes written out by hand, independently of the code under test: builders for
// data and index files, and a decoder that reads frames, headers and entries back at fixed offsets.
#include "foundation/StatusLog.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wirebytes {

constexpr std::size_t kFrame = 256;
constexpr std::size_t kEntry = 38;

inline void PutLe16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
inline std::uint16_t Le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}

struct Stamp {
    int month = 7, day = 4, year = 113, hour = 14, minute = 5;
};

// The 56 header bytes of a story.
inline std::string HeaderBytes(std::uint16_t number, std::uint16_t headerFrame, const std::string& slug = "Slug",
                               char priority = 'a', char category = 'b', Stamp t = {}, std::uint16_t wireType = 0) {
    std::string h(56, '\0');
    h[0] = priority;
    h[1] = category;
    h.replace(2, slug.size(), slug);
    h[27] = static_cast<char>(t.month);
    h[28] = static_cast<char>(t.day);
    h[29] = static_cast<char>(t.year);
    h[30] = static_cast<char>(t.hour);
    h[31] = static_cast<char>(t.minute);
    PutLe16(h, 32, headerFrame);
    PutLe16(h, 34, number);
    h.replace(38, 3, "EXT");
    PutLe16(h, 42, 1);
    PutLe16(h, 44, wireType);
    return h;
}

inline std::string FrameBytes(std::uint8_t type, std::uint16_t number, const std::string& payload = {}) {
    std::string f(kFrame, '\0');
    f[0] = static_cast<char>(type);
    PutLe16(f, 1, number);
    f.replace(3, payload.size(), payload);
    return f;
}
inline std::string HeaderFrame(std::uint16_t number, std::uint16_t pos, const std::string& slug = "Slug") {
    return FrameBytes(1, number, HeaderBytes(number, pos, slug));
}
inline std::string TextFrame(std::uint16_t number, const std::string& text) { return FrameBytes(2, number, text); }
inline std::string BreakFrame(std::uint16_t number) { return FrameBytes(4, number); }

// Frames or entries one after the other, as they lie in a file.
inline std::string Joined(const std::vector<std::string>& pieces) {
    std::string bytes;
    for (const std::string& piece : pieces)
        bytes += piece;
    return bytes;
}

inline std::string EmptyEntry() { return std::string(kEntry, '@'); }
inline std::string Entry(std::uint16_t number, std::uint16_t headerFrame, const std::string& slug = "Slug") {
    return HeaderBytes(number, headerFrame, slug).substr(0, kEntry);
}

// What a frame of a data file says.
struct Frame {
    int type = 0;
    std::uint16_t number = 0;
    std::string payload;  // bytes 3 to 255
};
inline Frame DecodeFrame(const std::string& file, std::size_t n) {
    const std::string f = file.substr(n * kFrame, kFrame);
    return {static_cast<std::uint8_t>(f[0]), Le16(f, 1), f.substr(3)};
}

struct Header {
    char priority = 0, category = 0;
    std::string slug;  // up to the first 0
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    std::uint16_t headerFrame = 0, number = 0, reserved = 0;
    std::string ext;  // 4 bytes
    std::uint16_t version = 0, wireType = 0, storyStart = 0, bodyStart = 0;
    std::string tail;  // bytes 50 to 55
};
// From 38 index-entry bytes or 56 header bytes (the fields past 37 are left empty for an entry).
inline Header DecodeHeader(const std::string& b) {
    Header h;
    h.priority = b[0];
    h.category = b[1];
    h.slug = std::string(b.c_str() + 2);
    if (h.slug.size() > 25)
        h.slug.resize(25);
    h.month = static_cast<std::uint8_t>(b[27]);
    h.day = static_cast<std::uint8_t>(b[28]);
    h.year = static_cast<std::uint8_t>(b[29]);
    h.hour = static_cast<std::uint8_t>(b[30]);
    h.minute = static_cast<std::uint8_t>(b[31]);
    h.headerFrame = Le16(b, 32);
    h.number = Le16(b, 34);
    h.reserved = Le16(b, 36);
    if (b.size() >= 56) {
        h.ext = b.substr(38, 4);
        h.version = Le16(b, 42);
        h.wireType = Le16(b, 44);
        h.storyStart = Le16(b, 46);
        h.bodyStart = Le16(b, 48);
        h.tail = b.substr(50, 6);
    }
    return h;
}
inline Header DecodeHeaderFrame(const std::string& file, std::size_t n) { return DecodeHeader(file.substr(n * kFrame + 3, 56)); }

// The slugs of a data file's stories in store order: header frames from frame 1 to the break.
inline std::vector<std::string> StoredSlugs(const std::string& file) {
    std::vector<std::string> slugs;
    for (std::size_t frame = 1; frame < file.size() / kFrame && DecodeFrame(file, frame).type != 4; ++frame)
        if (DecodeFrame(file, frame).type == 1)
            slugs.push_back(DecodeHeaderFrame(file, frame).slug);
    return slugs;
}

inline std::string IndexSlot(const std::string& index, std::size_t slot) { return index.substr(slot * kEntry, kEntry); }
inline bool SlotEmpty(const std::string& index, std::size_t slot) {
    return index.compare(slot * kEntry, 22, std::string(22, '@')) == 0;
}

// A new store as a station starts with it: story 0 at frame 0 and its break at frame 1, zero frames
// up to `frames`, and an index of `indexSlots` entries whose slot 0 names story 0.
constexpr std::size_t kNewStoreFrames = 64;
constexpr std::size_t kNewStoreSlots = 8;
inline void WriteNewStore(const std::string& dataPath, const std::string& indexPath,
                          std::size_t frames = kNewStoreFrames, std::size_t indexSlots = kNewStoreSlots) {
    std::string data = HeaderFrame(0, 0, "Unknown") + BreakFrame(1);
    data.resize(frames * kFrame, '\0');
    testsupport::WriteFileBytes(dataPath, data);
    std::string index = Entry(0, 0, "Unknown");
    for (std::size_t slot = 1; slot < indexSlots; ++slot)
        index += EmptyEntry();
    testsupport::WriteFileBytes(indexPath, index);
}

// A status log whose lines a test can read back, without their time stamps.
class RecordingLog : public CStatusLog {
public:
    std::vector<std::string> Lines() const { return testsupport::StatusLines(*this); }
    bool Has(const std::string& text) const { return testsupport::HasStatusLine(*this, text); }
};

} // namespace wirebytes

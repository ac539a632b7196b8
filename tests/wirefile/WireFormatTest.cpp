/*
 * Checks the wire format helpers against hand-picked values: the wrap-aware story number
 * comparison, the 56-byte story header encoding, the 38-byte index entry built from a header, and
 * the empty-entry test. The header test encodes one tagStoryHeader, reads the bytes back both as a
 * Header and as a tagStoryHeader, and requires a second encoding to match the first byte for byte.
 */
#include "WireBytes.h"
#include "wirefile/WireFormat.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace wirebytes;

namespace {

TEST(WireFormatTest, NewerThanComparisonFollowsTheWrapRules) {
    struct Case {
        std::uint16_t a, b;
        int expected;
    };
    // Each case expects the sign of a against b. 0xC000 against 0x0005 counts as newer, but 0xC001
    // against 0x0005 counts as older, so these pairs pin down the exact edge of the wrap window.
    const Case cases[] = {
        {0x0001, 0xFFFE, 1},  {0xFFFE, 0x0001, -1},  // straddling the wrap: the small one is newer
        {0xC000, 0x0005, 1},  {0x0005, 0xC000, -1},  // up to 0xC000 the high one is newer
        {0xC001, 0x0005, -1}, {0x0005, 0xC001, 1},
        {0x8000, 0x7FFF, 1},  {0x7FFF, 0x8000, -1},
        {0x0003, 0x0002, 1},  {0x0002, 0x0003, -1},  {0x9000, 0x8001, 1},
        {0x0007, 0x0007, 0},  {0xFFFF, 0xFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStoryNumbers(c.a, c.b), c.expected) << std::hex << c.a << " vs " << c.b;
}

TEST(WireFormatTest, HeaderEncodesAtTheFixedLittleEndianOffsets) {
    tagStoryHeader h;
    h.cPriority = 'u';
    h.cCategory = 'n';
    std::memcpy(h.szSlug, "Twenty-four-characters!!", 24);
    h.byMonth = 12;
    h.byDay = 31;
    h.byYear = 126;
    h.byHour = 23;
    h.byMinute = 59;
    h.wFrame = 0xFFFF;
    h.wIndex = 0x1234;
    std::memcpy(h.szExt, "EXT", 4);
    h.wVersion = 1;
    h.wWireType = 0x0102;
    h.wStoryStart = 0x0304;
    h.wBodyStart = 0x0506;

    std::uint8_t bytes[56];
    EncodeStoryHeader(h, bytes);
    const std::string raw(reinterpret_cast<const char*>(bytes), 56);
    const Header d = DecodeHeader(raw);
    EXPECT_EQ(d.priority, 'u');
    EXPECT_EQ(d.category, 'n');
    EXPECT_EQ(d.slug, "Twenty-four-characters!!");
    // The priority and category take bytes 0 and 1, and the 24-byte slug takes 2 to 25, so byte 26
    // must be zero.
    EXPECT_EQ(raw[26], '\0');  // the slug's terminator
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.year, 126);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minute, 59);
    EXPECT_EQ(d.headerFrame, 0xFFFF);
    EXPECT_EQ(d.number, 0x1234);
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.ext, std::string("EXT\0", 4));
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.wireType, 0x0102);
    EXPECT_EQ(d.storyStart, 0x0304);
    EXPECT_EQ(d.bodyStart, 0x0506);
    EXPECT_EQ(d.tail, std::string(6, '\0'));

    tagWireIndexEntry entry;
    EncodeIndexEntry(h, entry);
    // An index entry must be exactly the header's first 38 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.bytes), 38), raw.substr(0, 38));
    EXPECT_EQ(entry.StoryNumber(), 0x1234);
    EXPECT_EQ(entry.HeaderFrame(), 0xFFFF);

    const tagStoryHeader back = DecodeStoryHeader(bytes);
    std::uint8_t again[56];
    EncodeStoryHeader(back, again);
    EXPECT_EQ(std::memcmp(bytes, again, 56), 0);
}

TEST(WireFormatTest, AnEntryIsEmptyWhenItsFirst22BytesAreAt) {
    tagWireIndexEntry entry;
    entry.SetEmpty();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.bytes), 38), EmptyEntry());
    EXPECT_TRUE(entry.IsEmpty());

    // Only the first 22 bytes decide emptiness, so changing byte 21 or byte 0 makes the entry
    // non-empty.
    std::memset(entry.bytes + 22, 'x', 16);  // the rest is never looked at
    EXPECT_TRUE(entry.IsEmpty());
    entry.bytes[21] = 'x';
    EXPECT_FALSE(entry.IsEmpty());
    entry.SetEmpty();
    entry.bytes[0] = 'a';
    EXPECT_FALSE(entry.IsEmpty());
}

} // namespace

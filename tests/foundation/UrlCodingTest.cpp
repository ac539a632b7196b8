#include "foundation/UrlCoding.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct EncodeCase {
    std::string text;
    std::size_t maxLength;
    std::string expected;
};

TEST(UrlCodingTest, EncodeEscapesAllButUnreservedAndStopsAtTheLimit) {
    const EncodeCase cases[] = {
        {"a b&c", 65535, "a%20b%26c"},
        {"\xE9", 65535, "%E9"},
        {"AZaz09-_.~", 65535, "AZaz09-_.~"},
        {"/?=+%", 65535, "%2F%3F%3D%2B%25"},
        {"x\0y"s, 65535, "x%00y"},
        {"\x7F\x80\xFF", 65535, "%7F%80%FF"},
        {"a b", 3, "a"},          // the escape would pass the limit
        {"a b", 4, "a%20"},
        {"a bc", 5, "a%20b"},
        {"a&b", 2, "a"},          // stops, even though "b" alone would still fit
        {"abc", 0, ""},
        {"", 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text, c.maxLength), c.expected) << "text \"" << c.text << "\" limit " << c.maxLength;
}

TEST(UrlCodingTest, EncodeNeverPassesItsWorkBuffer) {
    EXPECT_EQ(UrlEncode(std::string(40000, 'x'), 65535), std::string(31999, 'x'));
    // Whole escapes only: 10666 of them make 31998 characters, one more would make 32001.
    const std::string escaped = UrlEncode(std::string(20000, '\xFF'), 65535);
    EXPECT_EQ(escaped.size(), 31998u);
    EXPECT_EQ(escaped.substr(escaped.size() - 3), "%FF");
}

TEST(UrlCodingTest, DecodeReplacesEachEscapeOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"%41%62", "Ab"},
        {"%2541", "%41"},         // a decoded '%' starts no new escape
        {"%e9%E9", "\xE9\xE9"},
        {"100%", "100%"},
        {"50%4", "50%4"},
        {"%zz%41", "%zzA"},       // decoding goes on behind a '%' that is kept
        {"%%41", "%A"},
        {"%4g%41", "%4gA"},
        {"a+b", "a+b"},
        {"%00x%00", "\0x\0"s},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UrlDecode(text), expected) << "text \"" << text << "\"";
}

TEST(UrlCodingTest, DecodeUndoesEncodeForEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(UrlDecode(UrlEncode(all, 65535)), all);
}

} // namespace

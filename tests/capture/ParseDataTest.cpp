#include "capture/ParseData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One character per byte fed: '1' where AddChar answered true.
std::string Feed(CParseData& matcher, const std::string& bytes) {
    std::string answers;
    for (char ch : bytes)
        answers += matcher.AddChar(ch) ? '1' : '0';
    return answers;
}

struct MatchCase {
    const char* pattern;
    std::string input;
    const char* answers;
};

class ParseDataMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ParseDataMatchTest, AnswersEachByteAsTheMatcherWalksThePattern) {
    const MatchCase& c = GetParam();
    CParseData matcher;
    matcher.SetPattern(c.pattern);
    EXPECT_EQ(Feed(matcher, c.input), c.answers) << "pattern \"" << c.pattern << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDataMatchTest,
    ::testing::Values(
        // Sticky once seen: the fifth N is not even looked at.
        MatchCase{"NNNN", "NNNNN", "00011"}, MatchCase{"NNNN", "NNNXNNNN", "00000001"},
        // No backing up: the breaking byte never restarts a match.
        MatchCase{"AAB", "AAAB", "0000"}, MatchCase{"ab", "aab", "000"}, MatchCase{"$STOP", "$ST$STOP", "00000000"},
        // A zero byte matches no pattern character and so breaks a partial match.
        MatchCase{"NNNN", std::string("NN\0NNNN", 7), "0000001"},
        MatchCase{"nnnn", "NNNN", "0000"}, MatchCase{"\x80\xff", "\x7f\x80\xff", "001"},
        MatchCase{"", "xy", "11"}));

TEST(ParseDataTest, LongPatternKeepsItsFirst79Characters) {
    const std::string pattern = std::string(79, 'x') + std::string(21, 'y');
    CParseData matcher;
    matcher.SetPattern(pattern.c_str());
    EXPECT_EQ(matcher.m_nPatternLength, 79);
    EXPECT_EQ(Feed(matcher, std::string(79, 'x')), std::string(78, '0') + "1");
}

TEST(ParseDataTest, ResetStartsAHalfMatchedPatternOver) {
    CParseData matcher;
    matcher.SetPattern("NNNN");
    Feed(matcher, "NN");
    matcher.Reset();
    EXPECT_EQ(Feed(matcher, "NN"), "00");
    EXPECT_EQ(Feed(matcher, "NN"), "01");
    matcher.Reset();
    EXPECT_FALSE(matcher.m_bMatched);
    EXPECT_EQ(matcher.m_nMatchPos, 0);
}

TEST(ParseDataTest, SettingAPatternLeavesTheMatchStateAlone) {
    CParseData matcher;
    matcher.SetPattern("AB");
    Feed(matcher, "AB");
    matcher.SetPattern("XYZ");
    EXPECT_TRUE(matcher.AddChar('q'));

    // Null empties the pattern but keeps its characters; an empty pattern matches at once.
    matcher.Reset();
    matcher.SetPattern(nullptr);
    EXPECT_EQ(matcher.m_nPatternLength, 0);
    EXPECT_STREQ(matcher.m_szPattern, "XYZ");
    EXPECT_TRUE(matcher.AddChar('q'));
}

} // namespace

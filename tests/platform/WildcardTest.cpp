#include "platform/Wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(WildcardTest, StarsAndQuestionMarksAsTheHomeSystemReadsThem) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"story.txt", "*.*", true},   {"README", "*.*", true},     {".", "*.*", true},
        {"story.TXT", "*.txt", true}, {"story.txt.bak", "*.txt", false}, {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},   {"Story.txt", "story.txt", true},  {"story", "*", true},
        {"aXbXc", "a*b*c", true},     {"abc", "a*b*c*d", false},   {"", "*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
}

} // namespace

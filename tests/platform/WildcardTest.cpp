/*
 * Checks platform::MatchesWildcard against a table of names and masks. The rows show that "*.*"
 * matches every name, even one without a dot, and that case is ignored. They also show that '?'
 * stands for exactly one character and that an empty mask matches nothing, not even an empty name.
 */
#include "platform/Wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WildcardTest, MasksMatchAsOnTheStationsHomeSystem) {
    struct Case {
        std::string name;
        std::string mask;
        bool matches;
    };
    // "README.*" matches a bare "README" as well as "README.md", so a trailing ".*" also accepts
    // no extension; "READMEX" fails because, once there is more text, the dot is required.
    const Case cases[] = {
        {"SPSMKCMO.TXT", "*.*", true},
        {"NODOT", "*.*", true},
        {".hidden", "*.*", true},
        {"a.b.c", "*.*", true},
        {"", "*", true},
        {"SPSMKCMO.TXT", "*.txt", true},
        {"SPSMKCMO.TXT.BAK", "*.txt", false},
        {"README", "*.txt", false},
        {"SPSMKCMO.TXT", "SPS*", true},
        {"TORMKC.TXT", "SPS*", false},
        {"AB", "A?", true},
        {"A", "A?", false},
        {"ABC", "A?", false},
        {"dyn12.txt", "Dyn*.TXT", true},
        {"README", "README.*", true},
        {"README.md", "README.*", true},
        {"READMEX", "README.*", false},
        {"aXbXc", "a*b*c", true},
        {"aXbX", "a*b*c", false},
        {"abc", "", false},
    };
    // The message names both the name and the mask, so a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(platform::MatchesWildcard(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
}

} // namespace

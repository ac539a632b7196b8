#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

// One operator rule over a story's wire type, category, priority and slug words. A NOT rule
// ('!') rejects a story whose slug holds one of its words; an OR rule ('|') keeps only stories
// whose slug holds one of its words.
class CStoryFilter {
public:
    static constexpr int kMaxWords = 10;
    static constexpr std::size_t kMaxWordLength = 24;

    // Words are cut to 24 characters and upper-cased; empty ones hold a slot but do not count.
    // An operator other than '!' or '|' leaves the rule without words, so it never applies.
    CStoryFilter(int wireType, char category, char priority, char op,
                 const std::array<std::string, kMaxWords>& words);

    // Verdicts start at 0 for a story: NOT becomes 1 once a NOT rule applied and 2 when one of its
    // words matched; OR becomes 2 once an OR rule applied and 1 when one of its words matched.
    void Apply(int wireType, char category, char priority, const std::string& slug, int& nOrVerdict,
               int& nNotVerdict) const;

    std::int16_t m_nWords = 0;
    std::int16_t m_nWireType = 0;
    char m_cOperator = 0;
    char m_cCategory = 0;
    char m_cPriority = 0;
    char m_szWords[kMaxWords][kMaxWordLength + 1] = {};
};

inline constexpr int kMaxFilters = 100;
using StoryFilters = std::array<std::unique_ptr<CStoryFilter>, kMaxFilters>;

// One "filter%i" value: "type,category,priority,OR|NOT,word,word,...". Null when the value is
// not a rule.
std::unique_ptr<CStoryFilter> ParseStoryFilter(const std::string& value);

// [Halvor32] "filter1" to "filter100", packed into the first slots in the order read; every other
// slot becomes null. The keys are never written back. Returns the number of rules.
int ReadStoryFilters(const std::string& iniPath, StoryFilters& filters);

// The rules in slot order up to the first empty slot, stopping once a NOT rule rejected.
void ApplyStoryFilters(const StoryFilters& filters, int wireType, char category, char priority,
                       const std::string& slug, int& nOrVerdict, int& nNotVerdict);

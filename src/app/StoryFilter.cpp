/*
 * Turns "filterN" profile values into word rules and runs them over a story to set its two
 * verdicts. ReadStoryFilters reads each key, ParseStoryFilter checks the fields and builds a
 * CStoryFilter, and the rules are packed into the front slots. ApplyStoryFilters then walks those
 * slots in order, and each rule's Apply moves the OR and NOT verdicts the caller passed in.
 */
#include "app/StoryFilter.h"

#include "foundation/Globals.h"
#include "platform/Profile.h"

#include <cstring>
#include <optional>

namespace {

// Passed to the profile read as the buffer size, so one byte goes to the terminator.
constexpr std::size_t kFilterValueSize = 300;  // at most 299 characters

// Case folding of the station is ASCII only.
std::string UpperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The trimmed field before the next comma, taken off the front of rest with its comma. Without a
// comma there is no field; an empty field counts only where it may be empty.
std::optional<std::string> TakeField(std::string& rest, bool mayBeEmpty) {
    const std::size_t comma = rest.find(',');
    // A comma at position 0 is an empty field. The trim happens only after this check.
    if (comma == std::string::npos || (comma == 0 && !mayBeEmpty))
        return std::nullopt;
    std::string field = Trimmed(rest.substr(0, comma));
    rest.erase(0, comma + 1);
    return field;
}

char FirstChar(const std::string& field) { return field.empty() ? '\0' : field[0]; }

} // namespace

CStoryFilter::CStoryFilter(int wireType, char category, char priority, char op,
                           const std::array<std::string, kMaxWords>& words)
    : m_nWireType(static_cast<std::int16_t>(wireType)), m_cOperator(op), m_cCategory(category),
      m_cPriority(priority) {
    for (int i = 0; i < kMaxWords; ++i) {
        // The cut word, with its terminator, fills at most the 25 bytes of one slot.
        const std::string word = UpperCased(words[static_cast<std::size_t>(i)].substr(0, kMaxWordLength));
        std::memcpy(m_szWords[i], word.c_str(), word.size() + 1);
        if (!word.empty())
            ++m_nWords;
    }
    // With no counted words, Apply returns at once, so a rule with an unknown operator never
    // applies.
    if (op != '!' && op != '|')
        m_nWords = 0;
}

void CStoryFilter::Apply(int wireType, char category, char priority, const std::string& slug, int& nOrVerdict,
                         int& nNotVerdict) const {
    if (m_nWords == 0 || m_nWireType != static_cast<std::int16_t>(wireType))
        return;
    // A rule whose category field was empty names no category at all.
    if (m_cCategory == '\0' || (m_cCategory != '*' && m_cCategory != category))
        return;
    if (m_cPriority != '*' && m_cPriority != priority)
        return;

    // Only the first 24 characters of the slug are searched, so a word that begins beyond them
    // never matches.
    const std::string upperSlug = UpperCased(slug.substr(0, kMaxWordLength));
    auto anyWordIn = [&] {
        for (const auto& word : m_szWords)
            if (word[0] != '\0' && upperSlug.find(word) != std::string::npos)
                return true;
        return false;
    };
    // Verdicts only move forward. The first applying NOT rule sets 1, and any match sets 2, which
    // no later rule lowers. The first applying OR rule sets 2, and a match sets 1, which later
    // non-matching OR rules keep.
    if (m_cOperator == '!') {
        if (nNotVerdict == 0)
            nNotVerdict = 1;
        if (anyWordIn())
            nNotVerdict = 2;
    } else {
        if (nOrVerdict == 0)
            nOrVerdict = 2;
        if (anyWordIn())
            nOrVerdict = 1;
    }
}

std::unique_ptr<CStoryFilter> ParseStoryFilter(const std::string& value) {
    std::string rest = value;
    const std::optional<std::string> wireType = TakeField(rest, true);
    // A wire type with nothing after its comma is no rule.
    if (!wireType || rest.empty())
        return nullptr;
    const std::optional<std::string> category = TakeField(rest, true);
    if (!category)
        return nullptr;
    // Priority and operator must be non-empty, while category may be empty.
    const std::optional<std::string> priority = TakeField(rest, false);
    if (!priority)
        return nullptr;
    const std::optional<std::string> opField = TakeField(rest, false);
    if (!opField)
        return nullptr;
    const std::string op = UpperCased(*opField);
    if (op != "OR" && op != "NOT")
        return nullptr;

    std::array<std::string, CStoryFilter::kMaxWords> words;
    for (std::string& word : words) {
        if (rest.empty())
            break;
        const std::size_t comma = rest.find(',');
        // Without a comma, substr takes the rest and erase below clears it. Words past the tenth
        // are dropped.
        word = Trimmed(rest.substr(0, comma)).substr(0, CStoryFilter::kMaxWordLength);
        rest.erase(0, comma == std::string::npos ? std::string::npos : comma + 1);
    }
    // An empty category gives '\0'. For example, "3,,*,OR,SPORT" parses but never applies.
    return std::make_unique<CStoryFilter>(platform::ParseLeadingInt(*wireType), FirstChar(*category),
                                          FirstChar(*priority), op == "OR" ? '|' : '!', words);
}

int ReadStoryFilters(const std::string& iniPath, StoryFilters& filters) {
    int count = 0;
    for (int i = 1; i <= kMaxFilters; ++i) {
        const std::string value =
            platform::GetPrivateProfileString("Halvor32", "filter" + std::to_string(i), "", kFilterValueSize, iniPath);
        if (std::unique_ptr<CStoryFilter> rule = ParseStoryFilter(value))
            filters[static_cast<std::size_t>(count++)] = std::move(rule);
    }
    // Clears rules left from an earlier read.
    for (std::size_t slot = static_cast<std::size_t>(count); slot < filters.size(); ++slot)
        filters[slot].reset();
    return count;
}

void ApplyStoryFilters(const StoryFilters& filters, int wireType, char category, char priority,
                       const std::string& slug, int& nOrVerdict, int& nNotVerdict) {
    for (const auto& rule : filters) {
        // The packing makes the first null slot the end of the rules.
        if (!rule)
            break;
        rule->Apply(wireType, category, priority, slug, nOrVerdict, nNotVerdict);
        // A rejection is final, so the remaining rules are skipped.
        if (nNotVerdict == 2)
            break;
    }
}

// The operator's filter rules: "filter%i" values (one per line) parsed and applied to a story's
// type, letters and slug (the first line). Verdicts stay within 0 to 2. The same bytes, read as the
// category lists of a service's settings, give trimmed items that each find themselves.
#include "FuzzSupport.h"

#include "app/StoryFilter.h"
#include "capture/CategoryLists.h"

namespace {

bool Trimmed(const std::string& item) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !item.empty() && !blank(item.front()) && !blank(item.back());
}

void CheckCategoryLists(const std::string& value) {
    const std::vector<tagCategoryConversion> conversions = ParseCategoryConversions(value);
    if (!conversions.empty())
        FUZZ_CHECK(CategoryConversionOf(conversions, conversions.front().strName) == conversions.front().cLetter);
    const std::vector<std::string> names = ParseCategoryNames(value);
    for (const std::string& name : names) {
        FUZZ_CHECK(Trimmed(name));
        FUZZ_CHECK(ContainsCategory(names, name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckCategoryLists(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::Input input(data, size);
    const int wireType = input.Byte();
    const auto category = static_cast<char>(input.Byte());
    const auto priority = static_cast<char>(input.Byte());
    const std::string slug(input.Until('\n'));
    StoryFilters filters;
    std::size_t slot = 0;
    while (!input.Empty() && slot < filters.size()) {
        if (std::unique_ptr<CStoryFilter> rule = ParseStoryFilter(std::string(input.Until('\n')))) {
            FUZZ_CHECK(rule->m_nWords >= 0 && rule->m_nWords <= CStoryFilter::kMaxWords);
            filters[slot++] = std::move(rule);
        }
    }
    int orVerdict = 0;
    int notVerdict = 0;
    ApplyStoryFilters(filters, wireType, category, priority, slug, orVerdict, notVerdict);
    FUZZ_CHECK(orVerdict >= 0 && orVerdict <= 2 && notVerdict >= 0 && notVerdict <= 2);
    return 0;
}

// The operator's filter rules: "filter%i" values (one per line) parsed and applied to a story's
// type, letters and slug (the first line). Verdicts stay within 0 to 2.
#include "FuzzSupport.h"

#include "app/StoryFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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

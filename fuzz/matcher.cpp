// The end-of-story matchers as a service runs them: up to three end texts (all or any must have
// gone by), fed a byte at a time, against a model written from what the matcher promises: it
// never backs up after a partial match, and a match sticks until the story is reset.
#include "FuzzSupport.h"

#include "capture/WireService.h"

#include <array>
#include <string>

namespace {

struct ModelMatcher {
    std::string pattern;
    std::size_t at = 0;
    bool matched = false;

    bool Feed(char ch) {
        if (pattern.empty() || matched)
            return matched = true;
        at = ch == pattern[at] ? at + 1 : 0;
        matched = at == pattern.size();
        return matched;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CWireService service;
    fuzz::Input input(data, size);
    const std::uint8_t shape = input.Byte();
    const int used = shape % 4;  // 0: no end markers
    const bool all = (shape & 4) != 0;
    std::array<std::string, 3> texts;
    for (int i = 0; i < used; ++i)
        texts[static_cast<std::size_t>(i)] = std::string(input.Until('\0')).substr(0, 79);
    service.SetEndMarkers(used > 0 ? texts[0].c_str() : nullptr, used > 1 ? texts[1].c_str() : nullptr,
                          used > 2 ? texts[2].c_str() : nullptr, all);
    service.ResetStory();

    std::array<ModelMatcher, 3> model;
    for (int i = 0; i < used; ++i)
        model[static_cast<std::size_t>(i)].pattern = texts[static_cast<std::size_t>(i)];
    std::string story;
    for (const char ch : input.Rest()) {
        bool verdict = all;
        for (int i = 0; i < used; ++i) {
            const bool matched = model[static_cast<std::size_t>(i)].Feed(ch);
            verdict = all ? verdict && matched : verdict || matched;
        }
        if (used == 0)
            verdict = false;
        story += ch == '\0' ? '\x80' : ch;
        const bool complete = service.AddChar(ch);
        FUZZ_CHECK(complete == (verdict || story.size() + 1 >= static_cast<std::size_t>(CWireService::kStoryBufferSize)));
        FUZZ_CHECK(service.m_nStoryLength == static_cast<int>(story.size()));
        if (complete) {
            FUZZ_CHECK(std::string(service.m_szStory.get(), story.size()) == story);
            FUZZ_CHECK(service.m_szStory[story.size()] == '\0');
            service.ResetStory();
            story.clear();
            for (ModelMatcher& m : model) {
                m.at = 0;
                m.matched = false;
            }
        }
    }
    return 0;
}

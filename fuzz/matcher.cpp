// The end-of-story matchers as a service runs them: up to three end texts (all or any must have
// gone by), fed a byte at a time, against a model written from what the matcher promises: it
// never backs up after a partial match, and a match sticks until the story is reset. The bulk feed
// must cut the same stories from the same bytes fed in runs.
#include "FuzzSupport.h"

#include "capture/WireService.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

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

// The stories the bulk feed cuts from bytes, fed in runs whose lengths follow `seed`.
std::vector<std::string> BulkStories(CWireService& service, std::string_view bytes, unsigned seed) {
    std::vector<std::string> stories;
    service.ResetStory();
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        const int run = std::min<int>(static_cast<int>(bytes.size()), 1 + static_cast<int>((seed >> 16) % 64));
        const int taken = service.AddChars(bytes.data(), run);
        FUZZ_CHECK(taken >= 1 && taken <= run);
        bytes.remove_prefix(static_cast<std::size_t>(taken));
        if (service.m_bStoryComplete) {
            stories.emplace_back(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
            service.ResetStory();
        }
    }
    stories.emplace_back(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
    return stories;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CWireService service;
    static CWireService bulk;
    fuzz::Input input(data, size);
    const std::uint8_t shape = input.Byte();
    const int used = shape % 4;  // 0: no end markers
    const bool all = (shape & 4) != 0;
    std::array<std::string, 3> texts;
    for (int i = 0; i < used; ++i)
        texts[static_cast<std::size_t>(i)] = std::string(input.Until('\0')).substr(0, 79);
    for (CWireService* each : {&service, &bulk})
        each->SetEndMarkers(used > 0 ? texts[0].c_str() : nullptr, used > 1 ? texts[1].c_str() : nullptr,
                            used > 2 ? texts[2].c_str() : nullptr, all);
    service.ResetStory();

    std::array<ModelMatcher, 3> model;
    for (int i = 0; i < used; ++i)
        model[static_cast<std::size_t>(i)].pattern = texts[static_cast<std::size_t>(i)];
    std::string story;
    std::vector<std::string> stories;
    const std::string_view bytes = input.Rest();
    for (const char ch : bytes) {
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
            stories.push_back(story);
            service.ResetStory();
            story.clear();
            for (ModelMatcher& m : model) {
                m.at = 0;
                m.matched = false;
            }
        }
    }
    // The bulk feed cuts the same stories, however the bytes come in runs.
    stories.push_back(story);
    FUZZ_CHECK(BulkStories(bulk, bytes, shape) == stories);
    return 0;
}

// The Learfield wire's headline file "$learfld.id" on any file, with any story: the story's
// "PRODUCT ID:n" (blanks may stand before "ID:" and before the number; none read gives 0) picks
// record n, 25 bytes at 25 x n, whose text up to its first zero byte (24 bytes at most) becomes
// the slug; past the file's end the slug says the id and "UNKNOWN HEADLINE". The story starts at
// 30 and is kept. Input: the story up to a zero byte, then the file.
#include "FuzzSupport.h"

#include "parsers/LearfieldService.h"
#include "platform/NativePath.h"

#include <cstdio>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The product id the story names, as its "PRODUCT ID:" reads.
std::uint64_t ProductId(std::string_view story) {
    const std::size_t product = story.find("PRODUCT");
    if (product == std::string_view::npos)
        return 0;
    std::size_t at = product + 7;
    while (at < story.size() && IsBlank(story[at]))
        ++at;
    if (story.substr(at, 3) != "ID:")
        return 0;
    at += 3;
    while (at < story.size() && IsBlank(story[at]))
        ++at;
    std::uint64_t id = 0;
    for (; at < story.size() && story[at] >= '0' && story[at] <= '9'; ++at)
        id = std::min<std::uint64_t>(id * 10 + static_cast<unsigned>(story[at] - '0'), UINT32_MAX);
    return id;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    static const bool based = (platform::SetBaseFolder(fuzz::ScratchFolder()), true);
    (void)based;
    fuzz::Input input(data, size);
    const std::string story(input.Until('\0').substr(0, 4096));
    const std::string file(input.Rest());
    fuzz::WriteWhole(fuzz::ScratchFolder() + "$learfld.id", file);

    CLearfieldService service(station);
    service.ResetStory();
    for (const char c : story)
        service.AddChar(c);
    service.MarkStoryComplete();
    std::string stored = story;
    std::replace(stored.begin(), stored.end(), '\0', '\x80');

    FUZZ_CHECK(service.ParseStory() == 1);
    FUZZ_CHECK(service.m_nStoryStart == 30 && service.m_Header.cPriority == 'A');
    const std::uint64_t id = ProductId(stored);
    std::string slug;
    if (id * 25 < file.size()) {
        const std::string record = file.substr(id * 25, 25);
        slug = record.substr(0, record.find('\0')).substr(0, 24);
    } else {
        char unknown[40];
        std::snprintf(unknown, sizeof unknown, "%4u UNKNOWN HEADLINE", static_cast<unsigned>(id));
        slug = std::string(unknown).substr(0, 24);
    }
    FUZZ_CHECK(SlugOf(service.m_Header) == slug);
    return 0;
}

// A TXT2BRW (or Alarm) file fed any bytes: its first line gives the slug, the category and the
// priority, and the rest of the file, at most 1,048,575 bytes, is the story, never a byte more
// or other than the file's; then the file goes. The slug holds no blank and at most 24 bytes.
#include "FuzzSupport.h"

#include "capture/FileWireService.h"
#include "foundation/FileString.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    static const std::string folder = fuzz::ScratchFolder() + "TXT2BRW";
    static CFileWireService service(station);
    static const bool set = [] {
        service.SetDirectory(folder);
        return true;
    }();
    (void)set;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = folder + "/story.txt";
    fuzz::WriteWhole(path, bytes);

    service.AskListing();
    FUZZ_CHECK(service.WaitListing(60000));
    const std::uint8_t* raw = nullptr;
    int n = 0;
    FUZZ_CHECK(service.ReadStory(&raw, &n));
    const std::string story(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
    FUZZ_CHECK(story.size() <= static_cast<std::size_t>(CWireService::kMaxStoryLength));
    // The first line runs to its line feed, or is the first buffer's worth of a longer line; the
    // story is what follows, up to its limit.
    const std::size_t lineFeed = bytes.find('\n');
    const std::size_t header = lineFeed < static_cast<std::size_t>(CFileString::kBufferSize)
                                   ? lineFeed + 1
                                   : std::min(bytes.size(), static_cast<std::size_t>(CFileString::kBufferSize));
    FUZZ_CHECK(story.size() == std::min(bytes.size() - header, static_cast<std::size_t>(CWireService::kMaxStoryLength)));
    FUZZ_CHECK(bytes.compare(header, story.size(), story) == 0);
    const std::string slug = service.GetStoryHeader()->szSlug;
    FUZZ_CHECK(slug.size() <= 24 && slug.find(' ') == std::string::npos);
    FUZZ_CHECK(!platform::StatName(path).has_value());
    service.ResetStory();
    return 0;
}

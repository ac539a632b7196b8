// The RSS readers on one polled document each: the first byte picks the reader (118, 119, 120 or
// 122), the rest is the document. Item pages are fetched at once, and never reach a server (see
// LLVMFuzzerInitialize), so readers that need one work on the fallback page. Markers are never
// recorded: every run takes the document's oldest item.
#include "FuzzSupport.h"

#include "webfeeds/ConfigurableRss.h"
#include "webfeeds/RssReaders.h"

#include <cstdlib>
#include <string>

namespace {

const FeedContext& Feed() {
    static const FeedContext feed = [] {
        FeedContext made;
        made.serviceNumber = 1;
        made.section = "Service1";
        made.iniPath = fuzz::ScratchFolder() + "feeds.ini";
        made.feedUrl = "http://feeds.example/feed.xml";
        made.audio.audioPath = "C:\\Audio\\";
        made.audio.startDownload = [](const std::string&) {};
        made.addStatusLine = [](const std::string&) {};
        return made;
    }();
    return feed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A link the fuzzer makes up must not leave the machine: every request goes to a proxy on a
    // closed loopback port and fails at once.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, "http://127.0.0.1:1", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t reader = input.Byte() % 4;
    const std::string_view document = input.Rest();
    FeedStory story;
    switch (reader) {
    case 0: story = ReadEscapedHtmlFeed(document, Feed()); break;
    case 1: story = ReadHtmlDescriptionFeed(document, Feed()); break;
    case 2: story = ReadLinkedPageFeed(document, Feed()); break;
    default: story = ReadConfigurableFeed(document, ConfigurableRssSettings(), Feed()); break;
    }
    FUZZ_CHECK(!story.pagePending);
    FUZZ_CHECK(story.slug.size() <= 24);
    // A chosen item is recorded once its story is safe, also when it is dropped on purpose.
    FUZZ_CHECK(!story.keep || story.markDelivered);
    if (reader == 3)
        FUZZ_CHECK(story.text.size() <= kConfigurableStoryLimit);
    return 0;
}

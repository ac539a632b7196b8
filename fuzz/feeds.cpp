// The RSS readers on one polled document each: the first byte picks the reader (118, 119, 120 or
// 122), the rest is the document. Item pages come through the fetcher the station uses, and never
// reach a server (see LLVMFuzzerInitialize), so readers that need one work on the fallback page,
// in the pass after the one that asked for it. Markers are never recorded: every run takes the
// document's oldest item.
#include "FuzzSupport.h"

#include "webfeeds/ConfigurableRss.h"
#include "webfeeds/ItemPageFetcher.h"
#include "webfeeds/RssReaders.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

CItemPageFetcher& Pages() {
    static CItemPageFetcher pages;
    return pages;
}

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
        made.itemPages = &Pages();
        return made;
    }();
    return feed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::KeepWebRequestsOnLoopback();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t reader = input.Byte() % 4;
    const std::string_view document = input.Rest();
    auto pass = [&] {
        switch (reader) {
        case 0: return ReadEscapedHtmlFeed(document, Feed());
        case 1: return ReadHtmlDescriptionFeed(document, Feed());
        case 2: return ReadLinkedPageFeed(document, Feed());
        default: return ReadConfigurableFeed(document, ConfigurableRssSettings(), Feed());
        }
    };
    FeedStory story = pass();
    if (story.pagePending) {
        // The refused request's answer comes within moments.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Pages().Arrived() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        story = pass();
    }
    FUZZ_CHECK(!story.pagePending);
    FUZZ_CHECK(story.slug.size() <= 24);
    // A chosen item is recorded once its story is safe, also when it is dropped on purpose.
    FUZZ_CHECK(!story.keep || story.markDelivered);
    if (reader == 3)
        FUZZ_CHECK(story.text.size() <= kConfigurableStoryLimit);
    return 0;
}

#pragma once
// Wire type 122: the RSS reader whose element names and story boundaries the operator sets. It
// remembers every delivered item that is still in the feed, so a feed may reorder or insert items
// anywhere and each one is still delivered once, the oldest undelivered first.
#include "webfeeds/RssReaders.h"

#include <string>
#include <string_view>

struct ConfigurableRssSettings {
    std::string storyBlock = "item";
    std::string titleBlock = "title";
    std::string linkBlock = "link";
    std::string guidBlock = "title";
    std::string storyStartText = "<div class=\"story-body\"";  // the story begins behind it
    std::string storyEndText = "<p></p>\n<p></p>\n<p></p>\n        </div>";  // and ends before it
};

inline constexpr std::size_t kConfigurablePageLimit = 3100000;
inline constexpr std::size_t kConfigurableStoryLimit = 31000;

// With the feed's item page fetcher the pass that asks for the page yields pagePending, the list
// of delivered items unchanged.
FeedStory ReadConfigurableFeed(std::string_view document, const ConfigurableRssSettings& settings,
                               const FeedContext& feed);

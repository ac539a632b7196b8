#pragma once
// The RSS readers of wire types 118 to 121: each pass turns the next new item of the polled feed
// document into one story, or into nothing when no item is new.
#include "webfeeds/FeedItems.h"

#include <functional>
#include <string>
#include <string_view>

// What one pass of a feed reader yields.
struct FeedStory {
    bool keep = false;  // false: the document is dropped and no story stored
    std::string text;
    std::string slug;   // the first 24 characters of the item's title
    char priority = 'z';
    char category = 'z';
    // The item's page, or the item's work on an FTP server, is still on its way: no story yet,
    // and the item is not marked delivered. The same pass over the same document, once it is
    // in, delivers it.
    bool pagePending = false;
    // Records the chosen item as delivered (marker, delivered list or GUID file); empty when no
    // item was chosen. Run once the story is stored, filtered out or dropped on purpose, never
    // before: a station that dies first delivers the item again rather than not at all.
    std::function<void()> markDelivered;
};

// A pass's yield while what its item needs is on its way.
FeedStory PendingFeedStory();

// Wire type 118: the description is escaped HTML; the category comes from dc:type, and the first
// escaped anchor's file is downloaded and shown by its local path. Entities stay as they came.
FeedStory ReadEscapedHtmlFeed(std::string_view document, const FeedContext& feed);
// Wire type 119: the description is HTML, usually one CDATA section.
FeedStory ReadHtmlDescriptionFeed(std::string_view document, const FeedContext& feed);
// Wire types 120 and 121: the story is the entry-content division of the page the item links to.
// With the feed's item page fetcher the pass that asks for the page yields pagePending.
FeedStory ReadLinkedPageFeed(std::string_view document, const FeedContext& feed);

// The byte limit of an item page for wire types 120 and 121.
inline constexpr std::size_t kLinkedPageLimit = 200000;

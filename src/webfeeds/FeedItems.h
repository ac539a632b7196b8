#pragma once
// What the RSS readers share: the items of a feed document with their keys, the last-read marker
// that remembers the item delivered last, and the fetch of an item's web page.
#include "webfeeds/HtmlToStoryText.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct HttpRequest;
struct HttpResponse;
}
class CItemPageFetcher;
class CFileWork;

enum class PageOutcome { Fetched, Fallback, LimitReached };
struct ItemPage {
    PageOutcome outcome = PageOutcome::Fallback;
    std::string text;  // the fallback page for Fallback; the first `limit` bytes for LimitReached
};

// What a feed reader needs of its service.
struct FeedContext {
    unsigned serviceNumber = 0;
    std::string section;  // "Service%d" in the settings file
    std::string iniPath;
    std::string feedUrl;  // the service's input: its user and password are sent to this origin only
    std::string urlUser;
    std::string urlPassword;
    AudioLinks audio;
    std::function<void(const std::string&)> addStatusLine;  // shown and logged
    // Where the readers get their item pages without waiting for them; the readers that fetch a
    // page need one.
    CItemPageFetcher* itemPages = nullptr;
    // Where the readers' files on FTP servers are read and written without waiting for them;
    // without it that is done at once, for a caller that may wait.
    CFileWork* fileWork = nullptr;
};

// The page that stands in for an item page that could not be read.
extern const char* const kFallbackPage;

// An item's key as the settings file keeps it: on one line (CR and LF become blanks), in the form
// that reading it back gives (no surrounding blanks or quotation marks) and no longer than a
// setting's value, so that a stored key always compares equal to the item it came from. A longer
// key becomes its beginning and the SHA-256 of the whole, so keys that begin alike stay apart.
std::string FeedKey(std::string_view text);

// The item elements of a feed in document order, with each one's key: its first guid, else its
// link, else its title (feeds without GUIDs must still move on from item to item).
struct RssItemList {
    std::vector<std::string> items;  // the content of each item element
    std::vector<std::string> keys;   // FeedKey form
};
RssItemList ListRssItems(std::string_view source);

// The index of the item to deliver, the one after the last-read marker in document order (the
// oldest when the marker names no item), or -1 when nothing is new.
int NextRssItem(const std::vector<std::string>& keys, const FeedContext& feed);
// Writes `key` as the new marker when called: its item has been delivered, its story is safe.
std::function<void()> RssItemMarker(const std::string& key, const FeedContext& feed);

// An item's web page, at most `limit` bytes of it, in two halves: the request, made on the item
// page fetcher's thread, and the page from its answer. An answer other than 200 writes "Service%u
// failed to read RSS file.\n"; an address that is no http or https URL, or a failed request, falls
// back silently.
platform::HttpRequest ItemPageRequest(const std::string& address, std::size_t limit, const FeedContext& feed);
ItemPage ItemPageFromAnswer(const platform::HttpResponse& response, std::size_t limit, const FeedContext& feed);

// "[" + link + "]\n<p></p>\n<p></p>" + text: the link on a line of its own above the text.
std::string FrameLink(std::string_view link, std::string_view text);
// title + "\n<p></p>\n<p></p>" + text.
std::string FrameTitle(std::string_view title, std::string_view text);

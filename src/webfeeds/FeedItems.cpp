/*
 * Splits a feed document into its items and their keys, picks from the stored last-read marker the
 * item to deliver next, and builds and reads the HTTP exchange for an item's web page. Keys pass
 * through FeedKey when items are listed, when the marker is read and when it is written, so both
 * sides of every comparison are in one form. The marker changes only when the closure from
 * RssItemMarker is run, after the caller has delivered the item. A page fetch is split in two:
 * ItemPageRequest builds the request, and ItemPageFromAnswer turns whatever came back into an
 * ItemPage.
 */
#include "webfeeds/FeedItems.h"

#include "foundation/Settings.h"
#include "foundation/UrlCoding.h"
#include "platform/HttpClient.h"
#include "platform/Profile.h"
#include "platform/Sha256.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <cstdint>
#include <optional>

// Handed out by ItemPageFromAnswer for any request that got no answer or got a status other than
// 200.
const char* const kFallbackPage =
    "<body><div class=\"site-inner\"><div class=\"content-sidebar-wrap\"><main class=\"content\"><article>"
    "<div class=\"entry-content\"> Sorry, but we were not able to read the story.</div></main></div></div></body>";

namespace {

constexpr const char* kMarkerKey = "Last Read GUID";
constexpr const char* kMarkerCommentKey = "Last Read GUID Comment";
constexpr const char* kMarkerComment =
    "This is the GUID of the last story that we read in. Deleting this string will result in us rereading all "
    "stories that are currently in the RSS file.";
constexpr const char* kPageAgent = "Halvor Session2";

} // namespace

std::string FeedKey(std::string_view text) {
    // A stored value fills at most the settings buffer less one byte.
    constexpr std::size_t kLimit = kIniValueBufferSize - 1;
    std::string key(text);
    std::replace(key.begin(), key.end(), '\r', ' ');
    std::replace(key.begin(), key.end(), '\n', ' ');
    // As reading back gives it: taking off quotation marks can bare blanks, and cutting can leave
    // one at the end.
    const auto settle = [](std::string& value, std::size_t limit) {
        // Repeats until a pass changes nothing, since a pass that trims or cuts may bare another
        // blank or quotation mark that a further read-back would take off.
        for (;;) {
            std::string next(platform::ProfileValueAsRead(value));
            next.resize(std::min(next.size(), limit));
            if (next == value)
                return;
            value = std::move(next);
        }
    };
    // Settled first without a cut, so a key that fits is returned exactly in its read-back form.
    settle(key, std::string::npos);
    if (key.size() <= kLimit)
        return key;
    // Cut alone, two GUIDs that differ only behind the cut would be one item, and the newer one
    // would never come. The digest ends the key, so reading it back changes nothing.
    const std::optional<platform::Sha256Digest> digest = platform::Sha256(key);
    // Without a digest the key is just cut to the limit and settled again, so it still reads back
    // unchanged.
    if (!digest) {
        settle(key, kLimit);
        return key;
    }
    const std::string tail = "#" + ToHex(digest->data(), digest->size());
    // The key keeps its first kLimit minus tail-size bytes, so key plus tail comes to exactly
    // kLimit bytes.
    key.resize(kLimit - tail.size());
    return key + tail;
}

RssItemList ListRssItems(std::string_view source) {
    RssItemList list;
    std::ptrdiff_t position = 0;
    // Each search starts at the end of the previous item's content, so items come in document
    // order, each once; the loop ends when no further item is found.
    while (const std::optional<XmlElement> item = FindXmlElement(source, "item", position)) {
        const std::string_view content = item->Value(source);
        std::string key;
        // The first of these tags whose value gives a non-empty key wins; an item with none of
        // them keeps an empty key.
        for (const char* tag : {"guid", "link", "title"}) {
            if (const std::optional<XmlElement> element = FindXmlElement(content, tag)) {
                key = FeedKey(element->Value(content));
                if (!key.empty())
                    break;
            }
        }
        // An item is listed even with an empty key, so items and keys keep the same length and
        // index i of one belongs to index i of the other.
        list.items.emplace_back(content);
        list.keys.push_back(std::move(key));
        position = static_cast<std::ptrdiff_t>(item->valueEnd);
    }
    return list;
}

int NextRssItem(const std::vector<std::string>& keys, const FeedContext& feed) {
    // Reads the comment setting with kMarkerComment as its default; the value read is not used.
    GetIniString(feed.section, kMarkerCommentKey, kMarkerComment, feed.iniPath, true);
    // Brought to FeedKey form again, so the stored marker is compared in the same form as the
    // keys.
    const std::string marker = FeedKey(GetIniString(feed.section, kMarkerKey, "", feed.iniPath, true));
    const int count = static_cast<int>(keys.size());
    // With keys a, b, c: a marker of b gives 0, a marker of a gives -1 (nothing new), an unmatched
    // marker gives 2, the last item, and an empty list gives -1.
    int choice = count - 1;
    for (int i = 0; i < count; ++i) {
        // When keys repeat, the first match decides.
        if (FeedKey(keys[static_cast<std::size_t>(i)]) == marker) {
            choice = i - 1;
            break;
        }
    }
    return choice;
}

std::function<void()> RssItemMarker(const std::string& key, const FeedContext& feed) {
    // Key, section and path are captured by value, so the closure stays usable after feed is gone;
    // nothing is written until it is called.
    return [key, section = feed.section, iniPath = feed.iniPath] {
        platform::WritePrivateProfileString(section, kMarkerKey, FeedKey(key), iniPath);
    };
}

platform::HttpRequest ItemPageRequest(const std::string& address, std::size_t limit, const FeedContext& feed) {
    platform::HttpRequest request;
    request.url = address;
    request.agent = kPageAgent;
    request.http10 = true;
    request.byteLimit = limit;
    // User and password go only to the feed address's origin, never to an item link that leads
    // elsewhere.
    if (platform::SameHttpOrigin(address, feed.feedUrl)) {
        request.user = feed.urlUser;
        request.password = feed.urlPassword;
    }
    return request;
}

ItemPage ItemPageFromAnswer(const platform::HttpResponse& response, std::size_t limit, const FeedContext& feed) {
    ItemPage page;
    // Only an answered request with a status other than 200 writes a status line; a bad URL or an
    // unanswered request falls back without one.
    if (response.outcome == platform::HttpResponse::Answered && response.status != 200 && feed.addStatusLine)
        feed.addStatusLine("Service" + std::to_string(feed.serviceNumber) + " failed to read RSS file.\n");
    if (response.outcome != platform::HttpResponse::Answered || response.status != 200) {
        page.text = kFallbackPage;
        return page;
    }
    // A body that reaches the limit counts as cut: with limit 1000, a 1000-byte body is
    // LimitReached and a 999-byte one is Fetched.
    page.outcome = response.body.size() >= limit ? PageOutcome::LimitReached : PageOutcome::Fetched;
    // The text ends at the first zero byte: "ab", zero, "cd" gives "ab"; with no zero byte find
    // gives npos and the whole body stays.
    page.text = response.body.substr(0, response.body.find('\0'));
    return page;
}

std::string FrameLink(std::string_view link, std::string_view text) {
    std::string framed = "[";
    framed += link;
    framed += "]\n<p></p>\n<p></p>";
    framed += text;
    return framed;
}

std::string FrameTitle(std::string_view title, std::string_view text) {
    std::string framed(title);
    framed += "\n<p></p>\n<p></p>";
    framed += text;
    return framed;
}

/*
 * Reads one story per call from an RSS document whose element names and story markers come from
 * ConfigurableRssSettings. Each channel item with both a GUID and a link becomes a record. The
 * GUIDs listed in the feed's INI section mark records as seen, and the last unseen record in
 * channel order is chosen. Its link page is fetched through the item page fetcher; the page's part
 * between the start and end markers, framed with link and title, becomes the story text. The INI
 * list is rewritten only through the story's markDelivered callback, and only from the records
 * still in the feed, so GUIDs that have left the feed drop out of it.
 */
#include "webfeeds/ConfigurableRss.h"

#include "foundation/Settings.h"
#include "platform/Profile.h"
#include "webfeeds/ItemPageFetcher.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr const char* kListCommentKey = "Last Read GUIDs Comment";
constexpr const char* kListComment =
    "This is the list of GUID of the last story that we read in. Deleting these strings will result in us "
    "rereading all stories that are currently in the RSS file.";
constexpr std::size_t kSlugLength = 24;

// Keys are numbered from 1, and the first empty key ends the list both when it is read and when it
// is written.
std::string ListKey(int i) { return "Last Read GUIDs " + std::to_string(i); }

struct Record {
    std::string item;
    std::string guid;  // FeedKey form
    // Set when the GUID is in the delivered list, or when this record is the one being delivered
    // now.
    bool seen = false;
};

// The content of the element, CDATA taken off, in key form; none when missing or empty.
std::optional<std::string> CleanValue(std::string_view item, const std::string& tag) {
    const std::optional<std::string> value = FindXmlElementValue(item, tag);
    if (!value)
        return std::nullopt;
    std::string cleaned = *value;
    StripCData(cleaned);
    cleaned = FeedKey(cleaned);
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

std::vector<Record> Records(std::string_view channel, const ConfigurableRssSettings& settings) {
    std::vector<Record> records;
    std::ptrdiff_t position = 0;
    // The search goes on from the end of each item's value. An item whose GUID or link is missing
    // or empty after CDATA and key cleaning gets no record, so it can never be delivered.
    while (const std::optional<XmlElement> element = FindXmlElement(channel, settings.storyBlock, position)) {
        position = static_cast<std::ptrdiff_t>(element->valueEnd);
        const std::string_view item = element->Value(channel);
        const std::optional<std::string> guid = CleanValue(item, settings.guidBlock);
        if (guid && CleanValue(item, settings.linkBlock))
            records.push_back({std::string(item), *guid, false});
    }
    return records;
}

std::vector<std::string> DeliveredList(const FeedContext& feed) {
    GetIniString(feed.section, kListCommentKey, kListComment, feed.iniPath, true);
    std::vector<std::string> delivered;
    // Reads keys 1, 2, ... until the first empty one, so a gap in the numbering hides every GUID
    // after it.
    for (int i = 1;; ++i) {
        std::string guid = FeedKey(GetIniString(feed.section, ListKey(i), "", feed.iniPath, true));
        if (guid.empty())
            return delivered;
        delivered.push_back(std::move(guid));
    }
}

std::string Title(std::string_view item, const ConfigurableRssSettings& settings, const AudioLinks& audio) {
    std::string title = FindXmlElementValue(item, settings.titleBlock).value_or("");
    // 9 is the length of "<![CDATA[". Text outside the section is dropped, and a section without
    // "]]>" leaves the title empty.
    const std::size_t open = title.find("<![CDATA[");
    if (open != std::string::npos) {
        const std::size_t close = title.find("]]>", open + 9);
        title = close == std::string::npos ? std::string() : title.substr(open + 9, close - open - 9);
    }
    HtmlToStoryText(title, audio);
    return title;
}

std::string StoryPart(const std::string& page, const ConfigurableRssSettings& settings) {
    const std::size_t found = page.find(settings.storyStartText);
    // Without the start text the part begins at the page's first byte; without the end text it
    // runs to the page's end. With the default start text, the rest of the div's start tag up to
    // its '>' stays in the part.
    const std::size_t start = found == std::string::npos ? 0 : found + settings.storyStartText.size();
    const std::size_t end = page.find(settings.storyEndText, start);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The delivered list as it is to be written: the seen GUIDs, the last record's first.
std::function<void()> DeliveredListWriter(const std::vector<Record>& records, const FeedContext& feed) {
    // Walking backwards writes the channel's last item as key 1. The GUIDs are captured now, not
    // when the writer runs.
    std::vector<std::string> guids;
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->seen)
            guids.push_back(record->guid);
    return [guids = std::move(guids), section = feed.section, iniPath = feed.iniPath] {
        int i = 1;
        for (const std::string& guid : guids)
            platform::WritePrivateProfileString(section, ListKey(i++), guid, iniPath);
        // The empty key after the last GUID ends the list, so the entries of an older, longer list
        // behind it are no longer read.
        platform::WritePrivateProfileString(section, ListKey(i), "", iniPath);
    };
}

} // namespace

FeedStory ReadConfigurableFeed(std::string_view document, const ConfigurableRssSettings& settings,
                               const FeedContext& feed) {
    // An empty FeedStory comes back when there is no channel, no usable item, or every item is
    // already seen.
    const std::optional<XmlElement> channel = FindXmlElement(document, "channel");
    if (!channel)
        return {};
    std::vector<Record> records = Records(channel->Value(document), settings);
    if (records.empty())
        return {};

    // One list entry marks every record with that GUID, duplicates included.
    for (const std::string& guid : DeliveredList(feed))
        for (Record& record : records)
            if (record.guid == guid)
                record.seen = true;
    // Searching in reverse picks the last unseen record in channel order.
    auto chosen = std::find_if(records.rbegin(), records.rend(), [](const Record& r) { return !r.seen; });
    if (chosen == records.rend())
        return {};
    const std::string& item = chosen->item;

    // The list is written only once the story is safe, so an item whose page is on its way stays
    // undelivered.
    const std::string address = FindXmlElementValue(item, settings.linkBlock).value_or("");
    std::optional<ItemPage> fetched = feed.itemPages->Page(address, kConfigurablePageLimit, feed);
    if (!fetched)
        return PendingFeedStory();
    ItemPage page = std::move(*fetched);
    // Marked before DeliveredListWriter runs below, so this item's GUID is written along with the
    // others.
    chosen->seen = true;

    FeedStory story;
    story.keep = true;
    const std::string title = Title(item, settings, feed.audio);
    // Without a title element the slug stays as FeedStory sets it; with one it is the first 24
    // bytes of the converted title.
    if (FindXmlElement(item, settings.titleBlock))
        story.slug = title.substr(0, kSlugLength);

    // An oversized page is replaced by kFallbackPage and the story is not kept, but markDelivered
    // is still set, and its list includes this GUID.
    if (page.outcome == PageOutcome::LimitReached) {
        if (feed.addStatusLine)
            feed.addStatusLine("Service" + std::to_string(feed.serviceNumber) +
                               " failed to read the story file. The size was bigger than " +
                               std::to_string(kConfigurablePageLimit) + ".\n");
        page.text = kFallbackPage;
        story.keep = false;
    }

    std::string text = StoryPart(page.text, settings);
    // The frame uses the element literally named "link", whatever linkBlock is set to; the page
    // itself was fetched from linkBlock's value.
    if (const std::optional<std::string> link = FindXmlElementValue(item, "link"))
        text = FrameLink(*link, text);
    text = FrameTitle(title, text);
    HtmlToStoryText(text, feed.audio);
    // The length is checked after conversion to story text, so the 31000-byte cut applies to the
    // final text.
    if (text.size() > kConfigurableStoryLimit) {
        if (feed.addStatusLine)
            feed.addStatusLine("Service" + std::to_string(feed.serviceNumber) +
                               " Story being truncated to 31k. The size was " + std::to_string(text.size()) + ".\n");
        text.resize(kConfigurableStoryLimit);
    }
    story.text = std::move(text);
    story.markDelivered = DeliveredListWriter(records, feed);
    return story;
}

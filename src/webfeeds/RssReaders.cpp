/*
 * Turns one new item of an RSS document into a FeedStory, by one of three readers. Each reader
 * starts with NextItemOf, which picks the next new item and its title. Each ends with Story, which
 * attaches the item's delivery marker without running it. In between, type 118 uses a few literal
 * replacements, while 119 and 120/121 run a fixed order of edit steps and a final entity decode.
 * 120/121 first needs the item's linked page and yields a pending story until the fetcher has it.
 */
#include "webfeeds/RssReaders.h"

#include "platform/FileSystem.h"
#include "webfeeds/ElementEdits.h"
#include "webfeeds/HtmlEntities.h"
#include "webfeeds/ItemPageFetcher.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t kSlugLength = 24;
constexpr std::string_view kNoEntryContent = "Sorry, but we were not able to understand the formatting of the story.";

struct NextItem {
    std::string item;
    std::string title;
    std::string key;
};

// The next new item of `source` and its title, or none when nothing is new. The marker stays:
// the story carries it (FeedStory::markDelivered).
std::optional<NextItem> NextItemOf(std::string_view source, const FeedContext& feed) {
    RssItemList list = ListRssItems(source);
    const int index = NextRssItem(list.keys, feed);
    if (index < 0)
        return std::nullopt;
    NextItem next;
    next.item = std::move(list.items[static_cast<std::size_t>(index)]);
    next.title = FindXmlElementValue(next.item, "title").value_or("");
    next.key = std::move(list.keys[static_cast<std::size_t>(index)]);
    return next;
}

std::string ValueOr(std::string_view text, std::string_view tag) {
    return FindXmlElementValue(text, tag).value_or("");
}

// Matched without regard to case against the whole dc:type value. Kicker and Teases share 'r', and
// any other value, an empty one included, gives 'z'.
char CategoryOfType(const std::string& type) {
    static const std::pair<const char*, char> kTypes[] = {
        {"US News", 'a'},  {"Internationa", 'i'}, {"Weather", 'o'},  {"Entertainments", 'e'},
        {"Business", 'f'}, {"Sports", 's'},       {"Health", 'l'},   {"Sci-Tech", 'c'},
        {"Politics", 'p'}, {"Kicker", 'r'},       {"Teases", 'r'},
    };
    for (const auto& [name, category] : kTypes)
        if (platform::EqualsNoCase(type, name))
            return category;
    return 'z';
}

void Replace118Markup(std::string& text) {
    static const std::pair<std::string_view, std::string_view> kRows[] = {
        {"&lt;div class='cnn-paragraph'&gt;", ""},
        {"&lt;div class='cnn-subheading'&gt;", ""},
        {"&lt;div class=\"news-spacer\"&gt;", "\n"},
        {"&lt;/div&gt;", "\n"},
        {"&lt;p&gt;", ""},
        {"&lt;/p&gt;", "\n"},
        {"&lt;strong&gt;", ""},
        {"&lt;/strong&gt;", ""},
        {"&lt;br&gt;", "\n"},
    };
    // Only these escaped tags change; other escaped markup and entities stay in the story as they
    // came.
    for (const auto& [from, to] : kRows)
        ReplaceAll(text, from, to);
}

// The first escaped anchor becomes the bracketed local path of its file, which is downloaded.
void ReplaceEscapedAnchor(std::string& story, const AudioLinks& audio) {
    const std::size_t anchor = story.find("&lt;a href=");
    if (anchor == std::string::npos)
        return;
    const std::size_t addressStart = anchor + 12;  // behind the quotation mark
    const std::size_t tagEnd = story.find("&gt;", anchor);
    // A '&gt;' at the address start or one byte behind it leaves the address empty.
    std::string address;
    if (tagEnd == std::string::npos)
        address = story.substr(std::min(addressStart, story.size()));
    else if (tagEnd > addressStart + 1)
        address = story.substr(addressStart, tagEnd - 1 - addressStart);  // without the closing quotation mark
    const std::size_t slash = address.rfind('/');
    const std::string fileName = slash == std::string::npos ? address : address.substr(slash + 1);
    if (audio.startDownload)
        audio.startDownload(address);

    // Without an escaped closing anchor the text after the opening one follows.
    const std::size_t closing = story.find("&lt;/a&gt;");
    std::string after;
    if (closing != std::string::npos)
        after = story.substr(closing + 10);
    else if (tagEnd != std::string::npos)
        after = story.substr(tagEnd + 4);
    story = story.substr(0, anchor) + "\n\n[" + audio.audioPath + fileName + "]\n" + after;
}

void BracketsToHyphens(std::string& text) {
    // Run on the body before the edit steps, so any bracket in the finished story comes from the
    // steps and not from the item's own text.
    std::replace(text.begin(), text.end(), '[', '-');
    std::replace(text.begin(), text.end(), ']', '-');
}

// The link line (when the item has a link) and the title line above the body.
std::string FrameItem(const NextItem& next, const std::string& body) {
    std::string text = body;
    if (const std::optional<std::string> link = FindXmlElementValue(next.item, "link"))
        text = FrameLink(*link, text);
    return FrameTitle(next.title, text);
}

// Each once, not repeated.
void CloseLines(std::string& text) {
    // The blank before a line end goes first, so a line that held only a blank counts as empty in
    // the two collapses that follow.
    ReplaceAll(text, " \n", "\n");
    ReplaceAll(text, "\n\n\n\n", "\n\n");
    ReplaceAll(text, "\n\n\n", "\n\n");
}

FeedStory Story(const NextItem& next, std::string text, char category, const FeedContext& feed) {
    FeedStory story;
    story.keep = true;
    story.markDelivered = RssItemMarker(next.key, feed);
    story.text = std::move(text);
    // The first 24 bytes of the title, or the whole title when shorter; an item without a title
    // gets an empty slug.
    story.slug = next.title.substr(0, kSlugLength);
    story.category = category;
    return story;
}

// The first division whose attribute text begins with class="entry-content", looking into each
// division in turn from one byte into its content.
std::string EntryContent(std::string_view page) {
    ElementText divisions(std::string(page), "div");
    while (const std::optional<ElementText::Element> div = divisions.FindFirst()) {
        // The 21 bytes are exactly class="entry-content" with both quotation marks, so
        // class="entry-content main" does not match.
        if (div->Attributes().substr(0, 21) == "class=\"entry-content\"")
            return div->Content();
        divisions.Skip(div->StartTagSize() + 1);
    }
    // Without such a division this fixed text becomes the story body, and it is still framed,
    // cleaned and stored.
    return std::string(kNoEntryContent);
}

char CategoryOfCreator(std::string creator) {
    // The value may come wrapped in a CDATA section, and the inner text is used only when "]]>"
    // follows the marker. Example: "<![CDATA[Sports]]>" gives "Sports", compared without regard to
    // case, hence 's'.
    const std::size_t open = creator.find("<![CDATA[");
    if (open != std::string::npos) {
        const std::size_t close = creator.find("]]>");
        if (close != std::string::npos && close > open)
            creator = creator.substr(open + 9, close - open - 9);
    }
    return platform::EqualsNoCase(creator, "Sports") ? 's' : 'z';
}

} // namespace

FeedStory PendingFeedStory() {
    FeedStory story;
    // keep stays false and markDelivered empty, so the item is neither stored nor marked, and a
    // later pass picks it again.
    story.pagePending = true;
    return story;
}

FeedStory ReadEscapedHtmlFeed(std::string_view document, const FeedContext& feed) {
    const std::optional<NextItem> next = NextItemOf(document, feed);
    if (!next)
        return {};
    std::string title = next->title;
    std::string description = ValueOr(next->item, "description");
    // Line ends inside the title and description become blanks, so the "\n" between them is the
    // only line break before the replacements add their own.
    std::replace(title.begin(), title.end(), '\n', ' ');
    std::replace(description.begin(), description.end(), '\n', ' ');
    std::string text = title + "\n" + description;
    ReplaceEscapedAnchor(text, feed.audio);
    Replace118Markup(text);
    return Story(*next, std::move(text), CategoryOfType(ValueOr(next->item, "dc:type")), feed);
}

FeedStory ReadHtmlDescriptionFeed(std::string_view document, const FeedContext& feed) {
    const std::optional<NextItem> next = NextItemOf(document, feed);
    if (!next)
        return {};
    std::string body = ValueOr(next->item, "description");
    // Unlike StripCData, this cuts at the first "]]>" whether or not the opening marker was there;
    // without either marker the description stays whole.
    const std::size_t open = body.find("<![CDATA[");
    if (open != std::string::npos)
        body.erase(open, 9);
    body = body.substr(0, body.find("]]>"));
    BracketsToHyphens(body);

    std::string text = FrameItem(*next, body);
    SpanStep(text);
    ShortParagraphStep(text);
    IframeStep(text);
    AnchorStep(text, feed.audio);
    DivStep(text);
    FlattenLines(text);
    ShortTagTableStep(text);
    CloseLines(text);
    DecodeHtmlEntities(text);
    return Story(*next, std::move(text), 'z', feed);
}

FeedStory ReadLinkedPageFeed(std::string_view document, const FeedContext& feed) {
    // Items are looked for only inside the first channel element's content. A document without one
    // yields a default story, which is neither kept nor marked.
    const std::optional<XmlElement> channel = FindXmlElement(document, "channel");
    if (!channel)
        return {};
    const std::optional<NextItem> next = NextItemOf(channel->Value(document), feed);
    if (!next)
        return {};
    // The fetcher gives no page while its request runs, and starts one when idle. The pending
    // story leaves the item unmarked, so a later pass over the same document asks again and gets
    // the page.
    const std::optional<ItemPage> page = feed.itemPages->Page(ValueOr(next->item, "link"), kLinkedPageLimit, feed);
    if (!page)
        return PendingFeedStory();
    const char category = CategoryOfCreator(ValueOr(next->item, "dc:creator"));

    std::string body = EntryContent(page->text);
    RemoveEachElement(body, "div", 1);
    BracketsToHyphens(body);

    std::string text = FrameItem(*next, body);
    SpanStep(text);
    ListItemStep(text);
    ParagraphStep(text);
    IframeStep(text);
    AnchorStep(text, feed.audio);
    DivStep(text);
    ImageStep(text);
    NumericReferenceStep(text);
    QuotationMarkStep(text);
    FlattenLines(text);
    ShortTagTableStep(text);
    CloseLines(text);
    DecodeHtmlEntities(text);
    return Story(*next, std::move(text), category, feed);
}

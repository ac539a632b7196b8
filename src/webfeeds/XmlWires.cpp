/*
 * Reads the slug, priority and category of one XML wire story into an XmlWireStory without
 * changing the document. Slugs are cut to 24 bytes with the prefix counted, so "CN-" leaves 21
 * bytes of the slug element. For types 116 and 117, CleanBody puts a cleaned copy of the body
 * element's content in story.body and its offset in bodyStart. The copy has the content's length,
 * so it can be laid over the content's own bytes.
 */
#include "webfeeds/XmlWires.h"

#include "foundation/Globals.h"
#include "platform/FileSystem.h"
#include "webfeeds/ElementEdits.h"
#include "webfeeds/HtmlEntities.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

constexpr std::size_t kSlugLength = 24;

std::string Slug(std::string_view text) { return std::string(text.substr(0, kSlugLength)); }

// Matched without regard to case against the trimmed section. A section missing from the table
// gives 'z', but refeedCategory still keeps it.
char SectionCategory(const std::string& section) {
    static const std::pair<const char*, char> kSections[] = {
        {"US", 'a'}, {"USA", 'a'}, {"OUTLOOK", 'a'}, {"HEADLINES", 'a'}, {"STUDENTNEWS", 'a'}, {"CRIME", 'a'},
        {"JUSTICE", 'a'},
        {"ELECTION", 'p'}, {"POLITICS", 'p'},
        {"FOOD", 'c'}, {"SHOWBIZ", 'c'}, {"TECH", 'c'}, {"LIVING", 'c'}, {"HEALTH", 'c'}, {"TRAVEL", 'c'},
        {"RELIGION", 'c'}, {"WORLDTRAVEL", 'c'},
        {"BUSINESS", 'f'},
        {"WORLD", 'i'}, {"AFRICA", 'i'}, {"ASIA", 'i'}, {"EUROPE", 'i'}, {"AMERICAS", 'i'}, {"MIDDLEEAST", 'i'},
        {"ANALYSIS", 'k'}, {"COMMENTARY", 'k'}, {"OPINION", 'k'},
        {"SPORT", 's'}, {"SPORTS", 's'}, {"WORLDSPORT", 's'}, {"FOOTBALL", 's'}, {"MOTORSPORT", 's'}, {"TENNIS", 's'},
        {"GOLF", 's'},
    };
    for (const auto& [name, category] : kSections)
        if (platform::EqualsNoCase(section, name))
            return category;
    return 'z';
}

char UrgencyPriority(const std::string& urgency) {
    // Anything other than exactly "1", "2" or "3", such as "01" or an empty urgency, gives 'c'.
    if (urgency == "1")
        return 'u';
    if (urgency == "2")
        return 'b';
    if (urgency == "3")
        return 'r';
    return 'c';
}

// The body element's content decoded and its paragraph tags turned into line ends, padded to the
// content's length. Decoded from a copy: decoding in place would end the text with a zero on the
// '<' of the closing tag.
void CleanBody(std::string_view document, XmlWireStory& story, std::initializer_list<const char*> removed,
               std::initializer_list<const char*> lineEnds) {
    const std::optional<XmlElement> body = FindXmlElement(document, "body");
    // Without a body element, story.body stays empty and bodyStart 0, so nothing is written back.
    if (!body)
        return;
    story.bodyStart = body->valueStart;
    std::string text(body->Value(document));
    // The length is taken before decoding. An escaped tag in the content is decoded first and then
    // removed or replaced like a real one.
    const std::size_t length = text.size();
    DecodeHtmlEntities(text);
    for (const char* tag : removed)
        ReplaceAll(text, tag, "");
    for (const char* tag : lineEnds)
        ReplaceAll(text, tag, "\r\n");
    // resize pads with blanks, or cuts, to the captured length, so story.body covers exactly the
    // content's bytes. Example: "<paragraph>Hi</paragraph>" (25 bytes) becomes "Hi\r\n" followed
    // by 21 blanks.
    text.resize(length, ' ');
    story.body = std::move(text);
}

} // namespace

XmlWireStory ReadSlugCDataWire(std::string_view document) {
    XmlWireStory story;
    constexpr std::string_view kMarker = "<SLUG><![CDATA[";
    const std::size_t marker = document.find(kMarker);
    if (marker != std::string_view::npos) {
        const std::size_t from = marker + kMarker.size();
        // The slug runs to the first ']' after the marker, and with none it stays empty. Priority
        // 'c', category 'z' and an empty body stay at their defaults.
        const std::size_t bracket = document.find(']', from);
        if (bracket != std::string_view::npos)
            story.slug = Slug(document.substr(from, bracket - from));
    }
    return story;
}

XmlWireStory ReadSectionWire(std::string_view document) {
    XmlWireStory story;
    if (const std::optional<std::string> slug = FindXmlElementValue(document, "slug"))
        story.slug = Slug("CN-" + *slug);
    if (const std::optional<std::string> section = FindXmlElementValue(document, "section")) {
        story.refeedCategory = Trimmed(*section);
        story.category = SectionCategory(*story.refeedCategory);
    }
    if (const std::optional<std::string> priority = FindXmlElementValue(document, "priority"))
        story.priority = priority->empty() ? '\0' : platform::AsciiLower(priority->front());
    CleanBody(document, story, {"<paragraph>"}, {"</paragraph>"});
    return story;
}

XmlWireStory ReadUrgencyWire(std::string_view document) {
    XmlWireStory story;
    if (const std::optional<std::string> slugline = FindXmlElementValue(document, "slugline"))
        story.slug = Slug("RT-" + *slugline);
    constexpr std::string_view kCategoryCode = "<subject qcode=\"a1312cat:";
    const std::size_t code = document.find(kCategoryCode);
    // The category is the one byte right after the code prefix, e.g. 's' from qcode="a1312cat:s".
    // The bound check keeps a prefix at the very end from reading past the document.
    if (code != std::string_view::npos && code + kCategoryCode.size() < document.size())
        story.category = document[code + kCategoryCode.size()];
    if (const std::optional<std::string> urgency = FindXmlElementValue(document, "urgency"))
        story.priority = UrgencyPriority(Trimmed(*urgency));
    CleanBody(document, story, {"<paragraph>", "<p>"}, {"</paragraph>", "</p>"});
    return story;
}

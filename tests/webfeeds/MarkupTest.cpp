/*
 * Exercises the markup helpers with table-driven cases: FindXmlElement's offsets and flags, the
 * one-shot value lookup, named-entity decoding on strings and in a fixed buffer, CDATA stripping
 * and tag renaming. Each row runs under SCOPED_TRACE or streams its input, so a failure names the
 * row. Offsets are byte positions into the searched text, with end one past the closing tag.
 */
#include "webfeeds/HtmlEntities.h"
#include "webfeeds/Markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

TEST(MarkupTest, FindXmlElementReportsContentAttributesAndOffsets) {
    struct Case {
        const char* what;
        std::string text;
        const char* tag;
        std::ptrdiff_t start;
        bool found;
        std::string value = "";
        std::size_t valueStart = 0, valueEnd = 0;
        std::string attributes = "";
        bool empty = false;
        // The fields after found have defaults, so rows where nothing is found give only the first
        // five.
        std::size_t elementStart = 0, elementEnd = 0;
    } cases[] = {
        {"plain", "<title>A</title>", "title", 0, true, "A", 7, 8, "", false, 0, 16},
        {"nested same name", "<item id=\"1\"><item>in</item></item>", "item", 0, true, "<item>in</item>", 13, 28,
         "id=\"1\"", false, 0, 35},
        {"empty element", "<link/>", "link", 0, true, "", 7, 7, "", true, 0, 7},
        {"empty with attribute", "x<link href=\"u\" />y", "link", 0, true, "", 18, 18, "href=\"u\" /", true, 1, 18},
        {"no end tag", "<link>u", "link", 0, false},
        {"prefix match", "<linkage>u</link>", "link", 0, true, "u", 9, 10, "ge", false, 0, 17},
        {"start tag without '>'", "<title", "title", 0, false},
        {"start at the text's end", "<a></a>", "a", 7, false},
        {"negative start", "<a></a>", "a", -1, false},
        {"start past the first", "<a>1</a><a>2</a>", "a", 1, true, "2", 11, 12, "", false, 8, 16},
        {"first start tag decides", "<a>1<b></b>", "a", 0, false},
        {"slash ending an address", "<a href=http://h/>x</a>", "a", 0, true, "", 18, 18, "href=http://h/", true, 0, 18},
        {"case counts", "<Title>A</Title>", "title", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In "<item id=\"1\"><item>in</item></item>" the start tag spans 13 bytes and the value
        // runs to 28, past the inner "</item>" at 21, so nested same-name tags are counted.
        // "<linkage>" matches "link" by prefix, with "ge" as its attributes. A slash before '>'
        // marks an empty element whose attributes keep that slash.
        const std::optional<XmlElement> element = FindXmlElement(c.text, c.tag, c.start);
        // ASSERT ends the row, so a missing element's offsets are never read.
        ASSERT_EQ(element.has_value(), c.found);
        if (!element)
            continue;
        EXPECT_EQ(element->Value(c.text), c.value);
        EXPECT_EQ(element->valueStart, c.valueStart);
        EXPECT_EQ(element->valueEnd, c.valueEnd);
        EXPECT_EQ(element->Attributes(c.text), c.attributes);
        EXPECT_EQ(element->empty, c.empty);
        EXPECT_EQ(element->start, c.elementStart);
        EXPECT_EQ(element->end, c.elementEnd);
    }
    // Gives the first element's value, or nullopt when the tag does not occur.
    EXPECT_EQ(FindXmlElementValue("<rss><title>T</title></rss>", "title"), "T");
    EXPECT_EQ(FindXmlElementValue("<rss></rss>", "title"), std::nullopt);
}

TEST(MarkupTest, NamedEntitiesBecomeSingleWindows1252Bytes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"&lt;p&gt;", "<p>"},
        {"a&nbsp;b", "a\xA0" "b"},
        {"&hellip;&mdash;&euro;&Yuml;&yuml;&quot;&apos;", "\x85\x97\x80\x9F\xFF\"'"},
        {"&eacute;&Eacute;&szlig;&THORN;", "\xE9\xC9\xDF\xDE"},
        {"&amp;lt;", "&lt;"},  // decoded bytes are not decoded again
        {"&#60;&#x3C;", "&#60;&#x3C;"},
        {"&AMP;&Hellip;&nosuch;&;", "&AMP;&Hellip;&nosuch;&;"},
        {"&abcdefghijklmnopqr;", "&abcdefghijklmnopqr;"},  // 18 letters: looked up, unknown
        {"&amp x;", "&amp x;"},
        {"& and then nothing for twenty bytes;", "& and then nothing for twenty bytes;"},
        {"trailing &", "trailing &"},
        {"&amp", "&amp"},
        {"", ""},
    };
    // Decoding is one pass, case-sensitive and named-only. "&amp;lt;" stops at "&lt;"; numeric
    // references and unknown or miscased names stay. A name not closed by ';' straight after its
    // letters is left untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        DecodeHtmlEntities(text);
        EXPECT_EQ(text, c.out);
    }
    // In place: the freed tail is zero up to and including position length.
    char buffer[] = "x&amp;y\x01\x01";
    // Length 7 counts "x&amp;y". Decoding leaves 3 bytes, so positions 3 through 7 become zero,
    // and the 0x01 at position 8 shows nothing past length is written.
    const std::size_t length = 7;
    EXPECT_EQ(DecodeHtmlEntitiesInPlace(buffer, length), 3u);
    EXPECT_EQ(std::memcmp(buffer, "x&y\0\0\0\0\0\x01", 9), 0);
}

TEST(MarkupTest, StripCDataTakesTheFirstSectionsText) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"x<![CDATA[abc]]>y", "xabc"},
        {"<![CDATA[abc", "abc"},
        {"abc]]>", "abc]]>"},
        {"]]><![CDATA[abc", ""},
        {"<![CDATA[a]]><![CDATA[b]]>", "a"},
        {"plain", "plain"},
    };
    // Only the first section's text is kept, and whatever follows its "]]>" is dropped, as
    // "x<![CDATA[abc]]>y" gives "xabc". An unclosed section keeps its tail, and a lone "]]>"
    // changes nothing.
    for (const Case& c : cases) {
        std::string text = c.in;
        StripCData(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(MarkupTest, RenameXmlTagDropsAttributesAndStopsAtAnUnterminatedTag) {
    struct Case {
        std::string in;
        const char* from;
        const char* to;
        std::string out;
    } cases[] = {
        {"<guid isPermaLink=\"false\">abc</guid>", "guid", "id", "<id>abc</id>"},
        {"<categories>a</categories><categories x=\"1\">b</categories>", "categories", "category",
         "<category>a</category><category>b</category>"},
        {"<guidance>x</guidance></guid>", "guid", "id", "<id>x</guidance></id>"},  // prefix match
        {"<guid>a</guid><guid b", "guid", "id", "<id>a</id><guid b"},
        {"<guid b</guid>", "guid", "id", "<id>"},
        {"<a>x</a>", "a", "ab", "<ab>x</ab>"},  // a new name that begins with the old one ends too
        {"no tags", "guid", "id", "no tags"},
    };
    // The start tag is matched by prefix and rewritten whole. In "<guid b</guid>" the first '>' is
    // the last byte, so the whole string is one start tag and becomes "<id>". A closing tag must
    // match exactly, which leaves "</guidance>" as it is.
    for (const Case& c : cases) {
        std::string text = c.in;
        RenameXmlTag(text, c.from, c.to);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

} // namespace

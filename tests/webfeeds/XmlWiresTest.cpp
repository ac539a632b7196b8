// The XML wires of types 112, 116 and 117: header fields from the document, and the body cleaned
// over its own bytes in the stored story.
#include "webfeeds/XmlWires.h"
#include "parsers/APService.h"
#include "app/FeedReaders.h"

#include <gtest/gtest.h>

#include "support/ServiceContext.h"

#include <optional>
#include <string>

namespace {

struct FieldCase {
    const char* what;
    int wireType;
    std::string document;
    char priority;
    char category;
    std::string slug;
    std::optional<std::string> refeedCategory = std::nullopt;
};

// Wire types 112 and 116 have their own readers; every other value, 117 included, goes to the
// urgency reader.
XmlWireStory Read(int wireType, const std::string& document) {
    switch (wireType) {
    case 112: return ReadSlugCDataWire(document);
    case 116: return ReadSectionWire(document);
    default: return ReadUrgencyWire(document);
    }
}

TEST(XmlWiresTest, SlugPriorityAndCategoryFromTheDocument) {
    // Reading the rows: 'c' and 'z' are what an absent field leaves. The 24-character slug limit
    // counts the added prefix, so "CN-" plus 21 characters gives 24. A 112 slug is taken only
    // after the CDATA marker and only when a closing bracket follows it. A 116 section is trimmed
    // and matched to a category letter regardless of case, while the raw trimmed text is kept as
    // the refeed category even when no letter matches. 117 urgencies 1, 2 and 3 give 'u', 'b' and
    // 'r', and 4 leaves 'c'.
    const FieldCase cases[] = {
        {"112 slug cut to 24", 112, "<doc><SLUG><![CDATA[Thirty characters of a slug!!]]></SLUG></doc>", 'c', 'z',
         "Thirty characters of a s"},
        {"112 without a bracket after the marker", 112, "<doc><SLUG><![CDATA[Open ended", 'c', 'z', ""},
        {"112 without the marker", 112, "<doc><SLUG>Plain</SLUG></doc>", 'c', 'z', ""},
        {"116 all fields", 116,
         "<story><slug>Storm</slug><section> Sports </section><priority>U</priority></story>", 'u', 's', "CN-Storm",
         "Sports"},
        {"116 section in another case", 116, "<section>middleEast</section>", 'c', 'i', "", "middleEast"},
        {"116 section not in the table", 116, "<section>World News</section>", 'c', 'z', "", "World News"},
        {"116 empty priority gives a zero byte", 116, "<priority></priority>", '\0', 'z', ""},
        {"116 nothing", 116, "<story/>", 'c', 'z', ""},
        {"116 long slug", 116, "<slug>A slug longer than twenty-four</slug>", 'c', 'z', "CN-A slug longer than tw"},
        {"116 slugline found by prefix", 116, "<slugline>Prefix</slug>", 'c', 'z', "CN-Prefix"},
        {"117 category code and urgency 2", 117,
         "<n><slugline>Vote</slugline><subject qcode=\"a1312cat:s\"/><urgency>2</urgency></n>", 'b', 's', "RT-Vote"},
        {"117 urgencies", 117, "<urgency> 1 </urgency>", 'u', 'z', ""},
        {"117 urgency 3", 117, "<urgency>3</urgency>", 'r', 'z', ""},
        {"117 urgency 4", 117, "<urgency>4</urgency><subject qcode=\"other:s\"/>", 'c', 'z', ""},
        {"117 code at the very end", 117, "<subject qcode=\"a1312cat:", 'c', 'z', ""},
    };
    // All rows share these four expectations, so SCOPED_TRACE names the failing row.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlWireStory story = Read(c.wireType, c.document);
        EXPECT_EQ(story.priority, c.priority);
        EXPECT_EQ(story.category, c.category);
        EXPECT_EQ(story.slug, c.slug);
        EXPECT_EQ(story.refeedCategory, c.refeedCategory);
    }
}

// The story as the pipeline meets it: after an earlier, longer one, fed byte by byte.
class XmlWireServiceTest : public ::testing::Test {
protected:
    // Each call builds a new service for the wire type and stores a 3000-byte run of '#' before
    // resetting, so the document is laid over a buffer that held longer text. The document is then
    // fed one character at a time, and ParseStory's result is returned, which these tests expect
    // to be 1.
    int Parse(int wireType, const std::string& document) {
        service = std::make_unique<CAPService>(station, static_cast<std::uint16_t>(wireType), CreateFeedReader(wireType, station));
        const std::string earlier(3000, '#');
        service->StoreStoryText(earlier.data(), static_cast<int>(earlier.size()));
        service->ResetStory();
        for (char ch : document)
            service->AddChar(ch);
        service->MarkStoryComplete();
        return service->ParseStory();
    }
    std::string Stored() const {
        // Exactly m_nStoryLength bytes are copied, so leftover bytes of the earlier story past
        // that length never enter a comparison.
        return std::string(service->m_szStory.get(), static_cast<std::size_t>(service->m_nStoryLength));
    }

    // Declared before service, so it is constructed first and destroyed last.
    testsupport::ServiceContext station;
    std::unique_ptr<CAPService> service;
};

TEST_F(XmlWireServiceTest, BodyIsCleanedOverItsOwnBytesAndTheRestOfTheDocumentStays) {
    const std::string head = "<story><slug>Fire</slug><body>";
    const std::string body = "<paragraph>Smoke &amp; ash</paragraph><paragraph>Roads closed</paragraph>";
    const std::string tail = "</body><after>kept &amp; unchanged</after></story>";
    // The body is cleaned where it lies: "<paragraph>" elements become their text plus CRLF and
    // entities are decoded, turning 73 body bytes into 27. The remaining 46 bytes are padded with
    // spaces, so the tail keeps its offset and its own "&amp;" stays encoded.
    ASSERT_EQ(Parse(116, head + body + tail), 1);

    const std::string cleaned = "Smoke & ash\r\nRoads closed\r\n";
    EXPECT_EQ(Stored(), head + cleaned + std::string(body.size() - cleaned.size(), ' ') + tail);
    // Both offsets point just past "<body>", which is 30 bytes into the head.
    EXPECT_EQ(service->m_nStoryStart, static_cast<int>(head.size()));
    EXPECT_EQ(service->m_nBodyStart, static_cast<int>(head.size()));
    EXPECT_STREQ(service->m_Header.szSlug, "CN-Fire");
    // The stored text is NUL-terminated right after its length.
    EXPECT_EQ(service->m_szStory[service->m_nStoryLength], '\0');
}

TEST_F(XmlWireServiceTest, UrgencyWireCleansBothParagraphForms) {
    const std::string head = "<n><urgency>1</urgency><body>";
    const std::string body = "<p>One &lt;b&gt;</p><paragraph>Two&nbsp;</paragraph>&unknown;";
    const std::string tail = "</body></n>";
    ASSERT_EQ(Parse(117, head + body + tail), 1);
    // Both "<p>" and "<paragraph>" end in CRLF, "&nbsp;" becomes the single byte 0xA0, and an
    // unrecognised entity is left as written.
    const std::string cleaned = "One <b>\r\nTwo\xA0\r\n&unknown;";
    EXPECT_EQ(Stored(), head + cleaned + std::string(body.size() - cleaned.size(), ' ') + tail);
    EXPECT_EQ(service->m_Header.cPriority, 'u');
}

TEST_F(XmlWireServiceTest, DocumentsWithoutABodyAreKeptAsTheyCame) {
    for (int wireType : {112, 116, 117}) {
        for (const std::string document : {"<story><slug>S</slug></story>", "<story><body></body></story>"}) {
            SCOPED_TRACE(document);
            ASSERT_EQ(Parse(wireType, document), 1) << wireType;
            EXPECT_EQ(Stored(), document);
            // For 116 and 117, an empty body still moves both offsets past "<story><body>", which
            // is 13 bytes; type 112, and any document with no "<body>", leaves them at 0.
            const int offset = wireType != 112 && document.find("<body>") != std::string::npos ? 13 : 0;
            EXPECT_EQ(service->m_nStoryStart, offset);
            EXPECT_EQ(service->m_nBodyStart, offset);
        }
    }
}

} // namespace

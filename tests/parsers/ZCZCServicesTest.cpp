// The ZCZC..NNNN family: the ZCZC, NOAA, NWWS/WMO, LA-Net and business-partner wires.
#include "parsers/BPartnerService.h"
#include "parsers/LANetService.h"
#include "parsers/NOAAService.h"
#include "parsers/NWWS_WMOService.h"
#include "parsers/ZCZCNNNNService.h"

#include <gtest/gtest.h>

#include "support/ServiceContext.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Control characters used inside test stories: STX opens LA-Net screens, ETX and EOT end LA-Net
// stories, and NWWS completes on neither.
const std::string STX = "\x02";
const std::string ETX = "\x03";
const std::string EOT = "\x04";
const std::string CRLF = "\r\n";

// ZCZC48 and ZCZC13 are the same class, made with its default wire type and with 13.
enum class Wire { ZCZC48, ZCZC13, NOAA, NWWS, LANet, BPartner };

// The parse needs nothing of the station; the services are made with one all the same.
testsupport::ServiceContext& Station() {
    // Made on first call and shared by every service in this file.
    static testsupport::ServiceContext station;
    return station;
}

std::unique_ptr<CComWireService> Make(Wire wire) {
    switch (wire) {
    case Wire::ZCZC48: return std::make_unique<CZCZCNNNNService>(Station());
    case Wire::ZCZC13: return std::make_unique<CZCZCNNNNService>(Station(), 13);
    case Wire::NOAA: return std::make_unique<CNOAAService>(Station());
    case Wire::NWWS: return std::make_unique<CNWWS_WMOService>(Station());
    case Wire::LANet: return std::make_unique<CLANetService>(Station());
    case Wire::BPartner: return std::make_unique<CBPartnerService>(Station());
    }
    // Reached only for a value outside the enumerators.
    return nullptr;
}

// An earlier, longer story leaves its bytes in the buffer: every field a parser could find past
// the new story's end is there.
const std::string kEarlier = "ZCZC MKCSPSTOP" + CRLF + STX + "UPI 123456789012345678901 EARLIER SLUG" + CRLF +
                             "----------" + CRLF + "PRODUCT ID:150 " + std::string(300, 'e');

// Pads a story with line ends, which no rule takes as text, to LA-Net's 80-byte minimum or to
// the length given.
std::string Padded(std::string story, std::size_t length = 80) {
    // Appends whole line ends until the length is reached, then cuts to exactly that length, which
    // can split the last CRLF. For example, "ZCZC MKCSPSTOP" (14 bytes) padded to 79 gets 33 line
    // ends (80 bytes) and loses its final LF.
    while (story.size() < length)
        story += CRLF;
    story.resize(length);
    return story;
}

// One story for one wire: its bytes as fed, plus the priority, category, slug, story and body
// offsets and keep verdict its parse must give.
struct ParseCase {
    std::string name;
    Wire wire;
    std::string bytes;
    char priority;
    char category;
    std::string slug;
    int storyStart;
    int bodyStart;
    bool kept;
};

// Lets gtest print a case by its name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ZCZCServicesParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ZCZCServicesParseTest, HeaderFieldsAndVerdict) {
    const ParseCase& c = GetParam();
    std::unique_ptr<CComWireService> service = Make(c.wire);
    // The longer earlier story stays behind the new one after ResetStory, so a parse reading past
    // the end would pick up its ZCZC, UPI or PRODUCT ID fields.
    service->StoreStoryText(kEarlier.data(), static_cast<int>(kEarlier.size()));
    service->ResetStory();
    for (char ch : c.bytes)
        service->AddChar(ch);
    service->MarkStoryComplete();

    // Any nonzero result counts as kept.
    EXPECT_EQ(service->ParseStory() != 0, c.kept);
    const tagStoryHeader* header = service->GetStoryHeader();
    EXPECT_EQ(header->cPriority, c.priority);
    EXPECT_EQ(header->cCategory, c.category);
    EXPECT_EQ(std::string(header->szSlug), c.slug);
    EXPECT_EQ(service->m_nStoryStart, c.storyStart);
    EXPECT_EQ(service->m_nBodyStart, c.bodyStart);
    // Parsing never changes the story's bytes.
    EXPECT_EQ(std::string(service->m_szStory.get(), static_cast<std::size_t>(service->m_nStoryLength)), c.bytes);
}

std::vector<ParseCase> ParseCases() {
    // 25 bytes: line end, STX, upi and twenty dots. The LA-Net UPI cases put the slug right after
    // it.
    const std::string upiPrefix = CRLF + STX + "upi" + std::string(20, '.');
    // Offsets traced from the bytes: two characters before ZCZC give a story start of 2, and a
    // leading CRLF plus \x01 gives 3. Sixty dots and the prefix's CRLF put the STX at 62, and
    // BPartner's blank plus CRLF put both starts at 3. Slugs stop at 24 characters, as
    // ZczcSlugCutAt24 and LanetLongRowKeepsTheRows show.
    return {
        // name, wire, bytes, priority, category, slug, story start, body start, kept
        {"ZczcIdentifierLine", Wire::ZCZC48, "ZCZC ABCDEFGHI" + CRLF + "body" + CRLF + "NNNN", '1', '1', "ABCDEFGHI", 0, 0, true},
        {"ZczcAfterLineNoise", Wire::ZCZC13, CRLF + "\x01ZCZC WBC AB" + CRLF + "NNNN", '1', '1', "WBC AB", 3, 0, true},
        {"ZczcWithoutZczc", Wire::ZCZC48, "text without a header NNNN", '1', '1', "Unknown", 0, 0, true},
        {"ZczcLeadingLineEndsStay", Wire::ZCZC48, "ZCZC " + CRLF + "ABC" + CRLF + "NNNN", '1', '1', CRLF + "ABC", 0, 0, true},
        {"ZczcSlugCutAt24", Wire::ZCZC48, "ZCZC ABCDEFGHIJKLMNOPQRSTUVWXYZ NNNN", '1', '1', "ABCDEFGHIJKLMNOPQRSTUVWX", 0, 0, true},
        {"ZczcEndsAtTheStorysEnd", Wire::ZCZC48, "xxZCZC AB", '1', '1', "AB", 2, 0, true},
        {"ZczcNothingAfterZczc", Wire::ZCZC48, "xxZCZC", '1', '1', "", 2, 0, true},
        // NOAA: nine characters of identifier and the product's name.
        {"NoaaKnownCode", Wire::NOAA, "ZCZC MKCSPSTOP" + CRLF + "WWUS83 KMKC" + CRLF + "NNNN", '1', '+', "MKCSPSTOP-Special Wx", 0, 0, true},
        {"NoaaUnknownCode", Wire::NOAA, "ZCZC MKCXYZTOP WRK" + CRLF + "NNNN", '1', '1', "MKCXYZTOP", 0, 0, true},
        {"NoaaCodeWithoutName", Wire::NOAA, "ZCZC MKCWSTTOP" + CRLF + "NNNN", '1', '|', "MKCWSTTOP", 0, 0, true},
        {"NoaaIdentifierTooShortForACode", Wire::NOAA, "ZCZC MKCSP" + CRLF + "NNNN", '1', '1', "MKCSP", 0, 0, true},
        {"NoaaEndsInsideTheCode", Wire::NOAA, "ZCZC MKCSP", '1', '1', "MKCSP", 0, 0, true},
        {"NoaaWithoutZczc", Wire::NOAA, "no header NNNN", '1', '1', "Unknown", 0, 0, true},
        // NWWS/WMO: the first six characters.
        {"NwwsKnownCode", Wire::NWWS, "TORXYZ" + CRLF + "WFUS53 KXYZ 011200" + CRLF + "body", 'z', '{', "TORXYZ-TORNADO", 0, 0, true},
        {"NwwsUnknownCode", Wire::NWWS, "ABCDEF" + CRLF + "body", 'z', 'z', "ABCDEF", 0, 0, true},
        {"NwwsCodeWithoutName", Wire::NWWS, "RCSMKC" + CRLF + "body", 'z', 'Z', "RCSMKC", 0, 0, true},
        {"NwwsShorterThanACode", Wire::NWWS, "SP", 'z', 'z', "SP", 0, 0, true},
        // LA-Net: ZCZC messages and UPI-style screens.
        {"LanetUnder80Dropped", Wire::LANet, Padded("ZCZC MKCSPSTOP", 79), 'z', 'z', "Unknown", 0, 0, false},
        {"LanetZczcMessage", Wire::LANet, Padded(CRLF + "ZCZC MKCSPSTOP" + CRLF + STX + "UPI"), 'z', 'z', "MKCSPSTOP", 2, 0, true},
        {"LanetNeitherZczcNorStx", Wire::LANet, Padded("plain text"), 'z', 'z', "Unknown", 0, 0, true},
        {"LanetUpiScreen", Wire::LANet, Padded(upiPrefix + "  FLOOD WATCH" + CRLF + "more"), 'z', 'z', "  FLOOD", 2, 0, true},
        {"LanetUpiEndsInsideTheSlug", Wire::LANet, std::string(60, '.') + upiPrefix + "  FLO", 'z', 'z', "  FLO", 62, 0, true},
        {"LanetUpiEndsBeforeTheSlug", Wire::LANet, std::string(70, '.') + upiPrefix, 'z', 'z', "", 72, 0, true},
        {"LanetRuleOfDashes", Wire::LANet, Padded(CRLF + STX + "SHOWTITLE" + CRLF + "----------" + CRLF + "Third words here" + CRLF + "x"),
         'z', 'z', "Third words here", 2, 0, true},
        {"LanetRuleOfUnderscores", Wire::LANet, Padded(STX + "A" + CRLF + "__________ B C D" + CRLF), 'z', 'z', "B C D", 0, 0, true},
        {"LanetRuleWithTwoTokens", Wire::LANet, Padded(STX + "A" + CRLF + "__________"), 'z', 'z', "Unknown", 0, 0, true},
        {"LanetRowOneEmpty", Wire::LANet, Padded(STX + "TITLE" + CRLF + CRLF + "ROW TWO SLUG" + CRLF + "row three"), 'z', 'z',
         "ROW TWO SLUG", 0, 0, true},
        {"LanetRowsOneAndTwoHoldText", Wire::LANet, Padded(STX + "TITLE" + CRLF + "row one" + CRLF + "ROW TWO" + CRLF + "row three"),
         'z', 'z', "ROW TWO", 0, 0, true},
        {"LanetRowTwoEmpty", Wire::LANet, Padded(STX + "TITLE" + CRLF + "row one" + CRLF + CRLF + "ROW THREE" + CRLF), 'z', 'z',
         "ROW THREE", 0, 0, true},
        {"LanetLongRowKeepsTheRows", Wire::LANet, STX + "T" + CRLF + std::string(100, 'x') + CRLF + "ROW TWO IS A LONG ONE, CUT" + CRLF,
         'z', 'z', "ROW TWO IS A LONG ONE, C", 0, 0, true},
        // Business partner: PRODUCT ID or ZCZC.
        {"BpartnerProductId150", Wire::BPartner, " " + CRLF + "MARKETS PRODUCT ID:150" + CRLF + "body ***** End Story *****", 'A', 'D',
         "MARKETS PRODUCT ID:150", 3, 3, true},
        {"BpartnerProductId0", Wire::BPartner, "MARKETS PRODUCT ID:0" + CRLF + "body", 'A', 'z', "MARKETS PRODUCT ID:0", 0, 0, true},
        {"BpartnerProductId3800", Wire::BPartner, "MARKETS PRODUCT ID:3800" + CRLF, 'A', 'z', "MARKETS PRODUCT ID:3800", 0, 0, true},
        {"BpartnerProductIdAfterBlank", Wire::BPartner, "PRODUCT ID: 2000 GRAIN" + CRLF, 'A', 'M', "PRODUCT ID: 2000 GRAIN", 0, 0, true},
        {"BpartnerProductIdWithoutNumber", Wire::BPartner, "PRODUCT ID:" + CRLF + "x", 'A', 'z', "PRODUCT ID:", 0, 0, true},
        {"BpartnerZczcProduct", Wire::BPartner, CRLF + "ZCZC WBCSPSDCA" + CRLF + "body", '1', '+', "ZCZC WBCSPSDCA", 2, 2, true},
        {"BpartnerZczcUnknownCode", Wire::BPartner, "ZCZC WBCXYZDCA" + CRLF, '1', '1', "ZCZC WBCXYZDCA", 0, 0, true},
        {"BpartnerZczcEndsInsideTheCode", Wire::BPartner, "xx ZCZC WBCS", '1', '1', "xx ZCZC WBCS", 0, 0, true},
        {"BpartnerNeither", Wire::BPartner, "\fJUST A TITLE" + CRLF + "body", 'z', 'z', "JUST A TITLE", 1, 1, true},
        {"BpartnerOnlyDelimiters", Wire::BPartner, "  " + CRLF + "\f " + CRLF, 'z', 'z', "Unknown", 0, 0, false},
    };
}

// Each case's name becomes its test name, so names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ZCZCServicesParseTest, ::testing::ValuesIn(ParseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ZCZCServicesTest, WireTypesAndEndMarkersFollowTheClass) {
    struct Case {
        Wire wire;
        int wireType;
        std::string input;
        int completesAt;  // bytes fed when the story completes; 0 = never
    };
    // Traced: ZCZC48's NNN line is no marker, and the following NNNN ends at byte 17 (6 + 2 + 3 +
    // 2 + 4). BPartner ignores NNNN and completes at the end of the 21-byte End Story marker, byte
    // 28. LA-Net ends on the ETX or EOT itself, the third byte, and NWWS never completes on its
    // input.
    const Case cases[] = {
        {Wire::ZCZC48, 48, "ZCZC A" + CRLF + "NNN" + CRLF + "NNNN more", 17},
        {Wire::ZCZC13, 13, "ZCZC A NNNN", 11},
        {Wire::NOAA, 6, "ZCZC A NNNN", 11},
        {Wire::NWWS, 100, "ZCZC A NNNN" + ETX + EOT, 0},
        {Wire::LANet, 95, "ab" + ETX + "cd", 3},
        {Wire::LANet, 95, "ab" + EOT + "cd", 3},
        {Wire::BPartner, 74, "x NNNN ***** End Story ***** y", 28},
    };
    // A fresh service per case, so no earlier completion carries over.
    for (const Case& c : cases) {
        std::unique_ptr<CComWireService> service = Make(c.wire);
        EXPECT_EQ(service->GetWireType(), c.wireType);
        int completedAt = 0;
        // Stops at the first completion, whose byte count is what gets compared.
        for (std::size_t i = 0; i < c.input.size() && completedAt == 0; ++i)
            if (service->AddChar(c.input[i]))
                completedAt = static_cast<int>(i + 1);
        EXPECT_EQ(completedAt, c.completesAt) << "wire type " << c.wireType;
        // Without a first marker each input read is one story.
        EXPECT_EQ(service->m_bEndMarkerUsed[0], c.completesAt != 0) << "wire type " << c.wireType;
    }
}

} // namespace

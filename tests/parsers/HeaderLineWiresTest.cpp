/*
 * Runs table-driven parse cases through the shared WireParseTest for the header-line wire parsers:
 * CCNNWireService types 9 and 93, CCBSService, CCBS2Service, CMNNWireService, CSportsNetService
 * and CSnapInService. It also checks the wire types the constructors set and the CNN program-name
 * lookup. Each table pairs a factory from Make with an earlier story padded to 400 bytes. That
 * story is usually built from the table's own header, so leftover bytes would satisfy the rules if
 * a parser read past the new story's end.
 */
#include "WireCases.h"

#include "parsers/CBS2Service.h"
#include "parsers/CBSService.h"
#include "parsers/CNNWireService.h"
#include "parsers/MNNWireService.h"
#include "parsers/SnapInService.h"
#include "parsers/SportsNetService.h"

#include <gtest/gtest.h>

namespace {

using namespace wirecases;

template <typename Service, typename... Args>
MakeService Make(Args... args) {
    // Captures the arguments by copy, so every call of the factory builds a fresh parser with the
    // same constructor arguments.
    return [=] { return std::make_unique<Service>(Station(), args...); };
}

// A story of `filler` padded to 400 bytes.
std::string Earlier(const std::string& filler) { return filler + std::string(400 - filler.size(), 'x'); }

std::vector<StoryCase> Cnn9Cases() {
    // The default type keeps every story with priority and category '3' and slug "CNN-FEED",
    // whatever it contains. An EOT alone does not end a story.
    return Table(Make<CCNNWireService>(), Earlier(""),
                 {
                     {"AnyStory", "CNN text $START\r\ntravel X u\r\n" + EOT + SOH, '3', '3', "CNN-FEED", 0, 0, true},
                     {"EotAloneDoesNotEnd", "a" + EOT + "b" + EOT + SOH, '3', '3', "CNN-FEED", 0, 0, true},
                 });
}

std::vector<StoryCase> Cnn93Cases() {
    // The header is the line after "$START": program name, then slug, then priority letter. Story
    // and body both start at the line after it, as the Pos expectations show.
    const std::string head = "\r\n$START\r\ntravel ROME-GUIDE u\r\n";
    const std::string rome = head + "Body line\r\n$STOP";
    const std::string other = "\r\n$START\r\ntravel ROME-GUIDE x\r\nBody\r\n$STOP";
    const std::string upper = "$START\r\nTRAVEL S\r\n$STOP";
    const std::string unlisted = "$START\r\nnews S b\r\n$STOP";
    const std::string misc = "$START\r\nmisc S b\r\n$STOP";
    const std::string noSlug = "$START\r\n  radio\r\n$STOP";
    const std::string percent = "$START\r\nter 100%-SURE f\r\n$STOP";
    // A later line containing "SLUG" appends the first word of the following line to the slug, so
    // "ROME-GUIDE" becomes "ROME-GUIDE DOG-SHOW".
    const std::string label = head + "line two\r\nline three\r\nxxxxxxxxxxSLUG\r\n     DOG-SHOW  more text\r\nBody\r\n$STOP";
    // The label is matched in lower case too, and only the text after the star in the next word is
    // appended.
    const std::string starLabel = head + "line two\r\nstory slug:\r\nTOPIC*ICE-AGE  later\r\n$STOP";
    // A label on the last line has no following line, so the slug stays as the header gave it.
    const std::string lastLabel = head + "line two\r\nline three\r\nSLUG here$STOP";
    const std::string oneLine = "ab$START\r\nstyle LAST-LINE r$STOP";
    // The earlier story reuses the header line, so stray bytes past a shorter story would parse as
    // a full header.
    return Table(Make<CCNNWireService>(93), Earlier(rome),
                 {
                     {"HeaderLine", rome, 'u', 'M', "ROME-GUIDE", Pos(rome, "Body"), Pos(rome, "Body"), true},
                     {"UnknownPriority", other, 'z', 'M', "ROME-GUIDE", Pos(other, "Body"), Pos(other, "Body"), true},
                     {"ProgramIgnoresCase", upper, 'z', 'M', "S", Pos(upper, "$STOP"), Pos(upper, "$STOP"), true},
                     {"UnlistedProgram", unlisted, 'b', 'z', "S", Pos(unlisted, "$STOP"), Pos(unlisted, "$STOP"), true},
                     {"MiscProgram", misc, 'b', 'z', "S", Pos(misc, "$STOP"), Pos(misc, "$STOP"), true},
                     {"HeaderWithoutSlug", noSlug, 'z', 'C', "CNN-FEED", Pos(noSlug, "$STOP"), Pos(noSlug, "$STOP"), true},
                     {"SlugKeepsPercent", percent, 'f', 'B', "100%-SURE", Pos(percent, "$STOP"), Pos(percent, "$STOP"), true},
                     {"SlugLabelOnLine4", label, 'u', 'M', "ROME-GUIDE DOG-SHOW", Pos(label, "line two"),
                      Pos(label, "line two"), true},
                     {"LowerCaseLabelAfterStar", starLabel, 'u', 'M', "ROME-GUIDE ICE-AGE", Pos(starLabel, "line two"),
                      Pos(starLabel, "line two"), true},
                     {"LabelOnLastLine", lastLabel, 'u', 'M', "ROME-GUIDE", Pos(lastLabel, "line two"),
                      Pos(lastLabel, "line two"), true},
                     {"HeaderIsTheLastLine", oneLine, 'r', 'L', "LAST-LINE", 2, 0, true},
                     // No header found.
                     {"NoStart", "some text\r\n$STOP", 'z', 'z', "CNN-FEED", 0, 0, true},
                     {"NothingAfterStart", "\r\n$START$STOP", 'z', 'z', "CNN-FEED", 2, 0, false},
                 });
}

std::vector<StoryCase> CbsCases() {
    // A SYN, SYN, SOH line ends with LF; priority, category and slug follow on the next line.
    const std::string head = SYN + SYN + SOH + "abc" + LF;
    const std::string fire = head + "r a FIRE-DOWNTOWN more\r\n\f";
    // Every case is kept, with or without a header.
    return Table(Make<CCBSService>(), Earlier(fire),
                 {
                     {"LettersAndSlug", "xx" + fire, 'r', 'a', "FIRE-DOWNTOWN", 2, 0, true},
                     {"UpperCaseLetters", head + "B S SCORES\r\n\f", 'b', 's', "SCORES\r\n\f", 0, 0, true},
                     {"PriorityOutsideLetters", head + "x a SLUG more\r\n\f", 'z', 'a', "SLUG", 0, 0, true},
                     {"DigitCategory", head + "r 5 SLUG more\r\n\f", 'r', 'z', "SLUG", 0, 0, true},
                     {"LineEndsStayInSlug", head + "u i AB\r\nCD more\r\n\f", 'u', 'i', "AB\r\nCD", 0, 0, true},
                     {"SlugCutAt24", head + "u i ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n\f", 'u', 'i', "ABCDEFGHIJKLMNOPQRSTUVWX", 0, 0, true},
                     // No header found.
                     {"NoSyn", SOH + LF + "r a SLUG more\r\n\f", 'z', 'z', "CBS UNKNOWN", 0, 0, true},
                     {"LfOnlyAtTheEnd", "x" + SYN + SOH + "r a SLUG more\r\n\f", 'z', 'z', "CBS UNKNOWN", 0, 0, true},
                     {"NoBlankAfterCategory", head + "r a\r\n\f", 'z', 'z', "CBS UNKNOWN", 0, 0, true},
                 });
}

std::vector<StoryCase> Cbs2Cases() {
    const std::string marker = "Netwriter II  WWONE";
    // LF, SOH, LF, a line of at most 16 bytes ended by CR LF, and then the header line.
    const std::string scores = LF + SOH + LF + std::string(16, '.') + CR + LF + "b s SCORES now " + marker;
    return Table(Make<CCBS2Service>(), Earlier(scores),
                 {
                     {"LettersAndSlug", "ab" + scores, 'b', 's', "SCORES", 2, 0, true},
                     {"ShortLineOfNothing", LF + SOH + LF + CR + LF + "w o RAIN " + marker, 'w', 'o', "RAIN", 0, 0, true},
                     // No header found.
                     {"LineTooLong", LF + SOH + LF + std::string(20, '.') + CR + LF + "b s SCORES now " + marker, 'z',
                      'z', "CBS UNKNOWN", 0, 0, true},
                     {"NoLf", SOH + "b s SCORES " + marker, 'z', 'z', "CBS UNKNOWN", 0, 0, true},
                     {"NoCrLf", LF + SOH + LF + "b s SCORES " + marker, 'z', 'z', "CBS UNKNOWN", 0, 0, true},
                 });
}

std::vector<StoryCase> MnnCases() {
    // The header is the line after the first line end following the form feed. The story starts
    // after the form feed, here at 3.
    const std::string story = "xx" + FF + "line\r\nu a  SLUG-MNN rest\r\nsecond\r\nBody" + EOT;
    return Table(Make<CMNNWireService>(), Earlier(story),
                 {
                     {"HeaderAndBody", story, 'u', 'a', "SLUG-MNN", 3, Pos(story, "Body"), true},
                     {"CrWithoutLf", FF + "l\rB X SLUG one\rs\rBody" + EOT, 'B', 'X', "SLUG", 1, 18, true},
                     // No header found: dropped.
                     {"NoFormFeed", "line\r\nu a SLUG\r\nsecond\r\nBody" + EOT, 'z', 'z', "MNN Unknown", 0, 0, false},
                     {"NoCrAfterFormFeed", FF + "u a SLUG" + EOT, 'z', 'z', "MNN Unknown", 1, 0, false},
                     {"NoBodyLine", FF + "line\r\nu a SLUG x\r\nBody" + EOT, 'u', 'a', "SLUG", 1, 0, false},
                 });
}

std::vector<StoryCase> SportsNetCases() {
    // After the STX, the fourth and fifth characters form a code that sets both priority and
    // category.
    const std::string story = "xx" + STX + "123ABC HOCKEY\r\nbody" + EOT;
    return Table(Make<CSportsNetService>(), Earlier(story),
                 {
                     {"CodesAndSlug", story, static_cast<char>(0xE2), static_cast<char>(0xE1), "123ABC HOCKEY", 2, 0, true},
                     {"CodeBP", STX + "123BPa\r\n" + EOT, static_cast<char>(0xFA), static_cast<char>(0xFC), "123BPa", 0, 0, true},
                     {"CodeBQ", STX + "123BQZ" + EOT, static_cast<char>(0xF9), static_cast<char>(0xE0), "123BQZ\x04", 0, 0, true},
                     {"CodeAZ", STX + "123AZc" + EOT, static_cast<char>(0xFC), static_cast<char>(0xEB), "123AZc\x04", 0, 0, true},
                     {"UnlistedCodes", STX + "123AY1" + EOT, 'z', 'z', "123AY1\x04", 0, 0, true},
                     {"CodeBK", STX + "123BKd" + EOT, 'z', 'z', "123BKd\x04", 0, 0, true},
                     {"CodeCA", STX + "123CAA" + EOT, static_cast<char>(0xE0), 'z', "123CAA\x04", 0, 0, true},
                     {"LeadingLineEndsStay", STX + "\r\nAB\r\n" + EOT, 'z', 'z', "\r\nAB", 0, 0, true},
                     {"StoryEndsInsideCodes", "x" + STX + "12A" + EOT, 'z', 'z', "12A\x04", 1, 0, true},
                     // No header found.
                     {"NoStx", "123ABC HOCKEY" + EOT, 'z', 'z', "Unknown", 0, 0, true},
                 });
}

std::vector<StoryCase> SnapInCases() {
    // After two SOHs and CR LF come the slug line, the category line, an empty line and the
    // priority line.
    const std::string storm = "x" + SOH + SOH + CR + LF + "STORM-WATCH\r\nn\r\n\r\nu\r\nbody" + EOT + EOT;
    return Table(Make<CSnapInService>(), Earlier(storm),
                 {
                     {"ThreeLines", storm, 'u', 'n', "STORM-WATCH", 0, 0, true},
                     {"OnlySlugLine", SOH + SOH + CR + LF + "ONLY-SLUG" + EOT + EOT, 'z', 'z', "ONLY-SLUG\x04\x04", 0, 0, true},
                     {"HeaderWithin99Bytes", SOH + SOH + CR + LF + std::string(97, 'S') + "\r\nc\r\np" + EOT + EOT, 'z', 'z',
                      std::string(24, 'S'), 0, 0, true},
                     // No header found.
                     {"NoMark", SOH + CR + LF + "STORM-WATCH\r\nn\r\nu" + EOT + EOT, 'z', 'z', "SNAP IN", 0, 0, true},
                 });
}

// Each table runs under its own prefix, so a failure names both the wire and the case.
INSTANTIATE_TEST_SUITE_P(Cnn9, WireParseTest, ::testing::ValuesIn(Cnn9Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Cnn93, WireParseTest, ::testing::ValuesIn(Cnn93Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Cbs, WireParseTest, ::testing::ValuesIn(CbsCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Cbs2, WireParseTest, ::testing::ValuesIn(Cbs2Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Mnn, WireParseTest, ::testing::ValuesIn(MnnCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(SportsNet, WireParseTest, ::testing::ValuesIn(SportsNetCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(SnapIn, WireParseTest, ::testing::ValuesIn(SnapInCases()), CaseName);

TEST(HeaderLineWiresTest, TypesAndMarkersOfTheConstructors) {
    // The default CCNNWireService constructor gives type 9.
    EXPECT_EQ(CCNNWireService(Station()).m_nCnnType, 9);
    EXPECT_EQ(CCNNWireService(Station(), 93).GetWireType(), 93);
    // Type 93 is taken as given, while type 12 falls back to 9.
    EXPECT_EQ(CCNNWireService(Station(), 12).GetWireType(), 9);
    EXPECT_EQ(CCBSService(Station()).GetWireType(), 19);
    EXPECT_EQ(CCBS2Service(Station()).GetWireType(), 101);
    EXPECT_EQ(CMNNWireService(Station()).GetWireType(), 12);
    EXPECT_EQ(CSportsNetService(Station()).GetWireType(), 26);
    // Start-up sets the configured type over it.
    EXPECT_EQ(CSnapInService(Station()).GetWireType(), 20);
}

// The name must match a whole program name in any case. A trailing digit, "MISC" or an empty name
// all give 'z'.
TEST(HeaderLineWiresTest, CnnProgramNamesIgnoreCase) {
    EXPECT_EQ(CCNNWireService::CategoryFromName("newsource"), 'A');
    EXPECT_EQ(CCNNWireService::CategoryFromName("Showbiz-Weekend"), 'K');
    EXPECT_EQ(CCNNWireService::CategoryFromName("MISC"), 'z');
    EXPECT_EQ(CCNNWireService::CategoryFromName("travel2"), 'z');
    EXPECT_EQ(CCNNWireService::CategoryFromName(""), 'z');
}

} // namespace

// The now-playing input types through the AP service's parse: each message's verdict, header
// values and the fifteen refeed fields it leaves.
#include "parsers/APService.h"
#include "app/FeedReaders.h"

#include "app/Halvor32Dlg.h"
#include "nowplaying/NowPlayingParsers.h"
#include "support/ServiceContext.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The order matches the refeed field indices 0 to 14, so a Field value indexes Fields directly.
enum Field { kArtist, kDescription, kAlbum, kLength, kUser, kPassword, kFile, kCategory, kStatus, kOutCue, kYear,
             kIsrc, kIscii, kLabel, kTag1 };
using Fields = std::array<std::string, tagRefeedFields::kFieldCount>;

// Every field holds `rest` but those named.
Fields With(std::initializer_list<std::pair<Field, std::string>> set, const std::string& rest) {
    Fields fields;
    // Every slot gets rest first; the named pairs then overwrite their own slots.
    fields.fill(rest);
    for (const auto& [field, value] : set)
        fields[field] = value;
    return fields;
}
// The fields an earlier message left; a parser that writes only some of them keeps the others.
const std::string kEarlier = "earlier";
// Kept fits parsers that write only some fields. Emptied fits parsers that clear all fields before
// writing theirs.
Fields Kept(std::initializer_list<std::pair<Field, std::string>> set = {}) { return With(set, kEarlier); }
Fields Emptied(std::initializer_list<std::pair<Field, std::string>> set = {}) { return With(set, ""); }

Fields FieldsOf(const tagRefeedFields& refeed) {
    Fields fields;
    // Reads each field through the Field(i) accessor, in index order.
    for (int i = 0; i < tagRefeedFields::kFieldCount; ++i)
        fields[static_cast<std::size_t>(i)] = refeed.Field(i);
    return fields;
}

struct MessageCase {
    std::string name;
    int wireType;
    std::string bytes;
    bool kept;
    Fields fields;
    // storyStart is the expected offset of the message in the buffer; it is checked only when the
    // message is kept.
    int storyStart = 0;
    std::vector<std::string> include = {};
    std::vector<std::string> exclude = {};
    // Used only by the fixed-column type; every other case leaves it zeroed.
    RefeedColumns columns = {};
};
// Lets gtest print the case name instead of dumping the whole struct's bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Fixed columns: Artist 1-12, Category 13-16, Length In Seconds 17-24 (1-based, as configured).
RefeedColumns Columns() {
    RefeedColumns columns{};
    // {-1, 0} marks a column as absent. Present columns are a 0-based start and a width, so 1-12
    // becomes {0, 12}, 13-16 becomes {12, 4} and 17-24 becomes {16, 8}.
    columns.fill({-1, 0});
    columns[kArtist] = {0, 12};
    columns[kCategory] = {12, 4};
    columns[kLength] = {16, 8};
    return columns;
}

class NowPlayingMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NowPlayingMessageTest, FillsTheFieldsOrRefusesTheMessage) {
    const MessageCase& c = GetParam();
    testsupport::ServiceContext station;
    station.settings.m_IncludeCategories = c.include;
    station.settings.m_ExcludeCategories = c.exclude;
    // The feed reader is chosen by the same wire type as the service.
    CAPService service(station, static_cast<std::uint16_t>(c.wireType), CreateFeedReader(c.wireType, station));
    service.m_RefeedColumns = c.columns;
    for (int i = 0; i < tagRefeedFields::kFieldCount; ++i)
        service.m_Refeed.Field(i) = kEarlier;
    // A longer earlier story stays behind the new one in the buffer.
    const std::string earlier(300, '~');
    // A 300-byte story is stored first and then reset, so its tail stays in the buffer after the
    // shorter new message. The parse must stop at the new story's end.
    service.StoreStoryText(earlier.data(), static_cast<int>(earlier.size()));
    service.ResetStory();
    for (char ch : c.bytes)
        service.AddChar(ch);
    service.MarkStoryComplete();

    // A non-zero ParseStory result means the message is kept.
    EXPECT_EQ(service.ParseStory() != 0, c.kept);
    EXPECT_EQ(FieldsOf(service.m_Refeed), c.fields);
    EXPECT_EQ(service.m_nStoryStart, c.kept ? c.storyStart : 0);
    EXPECT_EQ(service.m_nBodyStart, 0);
    EXPECT_EQ(std::string(service.m_Header.szSlug), "");
    // Types 113 and 114 expect priority 'r', 115 expects 'c', and every other type expects 'z'.
    // The category is 'z' for all types.
    const char priority = c.wireType == 113 || c.wireType == 114 ? 'r' : c.wireType == 115 ? 'c' : 'z';
    EXPECT_EQ(service.m_Header.cPriority, priority);
    EXPECT_EQ(service.m_Header.cCategory, 'z');
}

// Six '&' separators and a closing line feed.
const std::string kQuery = "DMa=1&artist=Sting&song_title=Desert Rose&album=Brand New Day&duration=285&b=2&c=3\n";

// On type 106 only the four named values change; the rest keep the earlier text. "xy" before "DM"
// gives story start 2. Both a seventh '&' and a missing "DM" make the parse refuse the message. A
// value at the end of the line keeps its "\n", and a missing album comes out empty.
INSTANTIATE_TEST_SUITE_P(
    QueryLike, NowPlayingMessageTest,
    ::testing::Values(
        MessageCase{"SixParameters", 106, "xy" + kQuery, true,
                    Kept({{kArtist, "Sting"}, {kDescription, "Desert Rose"}, {kAlbum, "Brand New Day"}, {kLength, "285"}}),
                    2},
        MessageCase{"SeventhAmpersand", 106, "xy" + kQuery.substr(0, kQuery.size() - 1) + "&d=4\n", false, Kept()},
        MessageCase{"NoDM", 106, kQuery.substr(2), false, Kept()},
        MessageCase{"NoAlbumAndAValueThatEndsTheLine", 106, "DM&x=1&y=2&song_title=T&duration=9&z=3&artist=Sting\n",
                    true, Kept({{kArtist, "Sting\n"}, {kDescription, "T"}, {kAlbum, ""}, {kLength, "9"}})},
        // The lookup is literal: "&artist" first meets "&artistid" and skips one byte past it.
        MessageCase{"LiteralNameLookup", 106, "DM&artistid=7&artist=X&song_title=T&album=A&duration=1&z=0\n", true,
                    Kept({{kArtist, "d=7"}, {kDescription, "T"}, {kAlbum, "A"}, {kLength, "1"}})}),
    [](const auto& info) { return info.param.name; });

// Exactly eight '~' separators are accepted; seven or nine are refused. The closing 0x04 byte
// stays in the last field.
INSTANTIATE_TEST_SUITE_P(
    Tilde, NowPlayingMessageTest,
    ::testing::Values(
        MessageCase{"NineFields", 108, "Title~Artist~210~Rock~Album~1999~USRC17607839~Label~T1\x04", true,
                    Kept({{kDescription, "Title"}, {kArtist, "Artist"}, {kLength, "210"}, {kCategory, "Rock"},
                          {kAlbum, "Album"}, {kYear, "1999"}, {kIsrc, "USRC17607839"}, {kLabel, "Label"},
                          {kTag1, "T1\x04"}})},
        MessageCase{"SevenSeparators", 108, "a~b~c~d~e~f~g~h\x04", false, Kept()},
        MessageCase{"NineSeparators", 108, "a~b~c~d~e~f~g~h~i~j\x04", false, Kept()}),
    [](const auto& info) { return info.param.name; });

// The final value keeps its line feed, as the expected artist shows.
const std::string kEvent = "CurrentEvent:Rock,song.wav,Title,Artist\n";
const Fields kEventFields =
    Kept({{kCategory, "Rock"}, {kFile, "song.wav"}, {kDescription, "Title"}, {kArtist, "Artist\n"}});

// "AfterNoise" starts at 3, the length of "...". With one field, the category keeps the "\n" and
// the other three are emptied. A leading comma does not count as a separator. A missing line feed
// or a missing "CurrentEvent:" is refused. The include list matches regardless of case, and this
// type ignores the exclude list.
INSTANTIATE_TEST_SUITE_P(
    Comma, NowPlayingMessageTest,
    ::testing::Values(
        MessageCase{"FourFields", 109, kEvent, true, kEventFields},
        MessageCase{"AfterNoise", 109, "..." + kEvent, true, kEventFields, 3},
        MessageCase{"OneField", 109, "CurrentEvent:Rock\n", true,
                    Kept({{kCategory, "Rock\n"}, {kFile, ""}, {kDescription, ""}, {kArtist, ""}})},
        MessageCase{"LeadingCommaIsNoComma", 109, "CurrentEvent:,a,b\n", true,
                    Kept({{kCategory, ",a,b\n"}, {kFile, ""}, {kDescription, ""}, {kArtist, ""}})},
        MessageCase{"NoLineFeed", 109, "CurrentEvent:Rock,a,b,c", false, Kept()},
        MessageCase{"NoEvent", 109, "Rock,a,b,c\n", false, Kept()},
        MessageCase{"IncludeListWithoutIt", 109, kEvent, false, kEventFields, 0, {"Jazz", "Blues"}},
        MessageCase{"IncludeListNamingIt", 109, kEvent, true, kEventFields, 0, {"rock"}},
        MessageCase{"ExcludeListIsNotUsed", 109, kEvent, true, kEventFields, 0, {}, {"Rock"}}),
    [](const auto& info) { return info.param.name; });

// Columns are trimmed, and the length is converted to seconds: 3:25 gives 3*60+25 = 205, 1:02:03
// gives 3600+120+3 = 3723, and text with no digits gives 0. A short record is padded with blanks,
// and an absent column stays empty. Category lists are compared regardless of case, and an include
// list overrides the exclude list. A refused record still has its fields filled.
INSTANTIATE_TEST_SUITE_P(
    FixedColumn, NowPlayingMessageTest,
    ::testing::Values(
        MessageCase{"ColumnsTrimmedAndMinutesToSeconds", 111, " Sting      Rock   3:25", true,
                    Emptied({{kArtist, "Sting"}, {kCategory, "Rock"}, {kLength, "205"}}), 0, {}, {}, Columns()},
        MessageCase{"HoursMinutesSeconds", 111, "A           B   1:02:03", true,
                    Emptied({{kArtist, "A"}, {kCategory, "B"}, {kLength, "3723"}}), 0, {}, {}, Columns()},
        MessageCase{"PlainSecondsAndNoDigits", 111, "A           B   x", true,
                    Emptied({{kArtist, "A"}, {kCategory, "B"}, {kLength, "0"}}), 0, {}, {}, Columns()},
        MessageCase{"ShortRecordPaddedByBlanks", 111, "Twelve bytes", true, Emptied({{kArtist, "Twelve bytes"}}),
                    0, {}, {}, [] { RefeedColumns c{}; c.fill({-1, 0}); c[kArtist] = {0, 30}; return c; }()},
        MessageCase{"AbsentColumn", 111, "Twelve bytes", true, Emptied(), 0, {}, {},
                    [] { RefeedColumns c{}; c.fill({-1, 0}); c[kArtist] = {-1, 30}; return c; }()},
        MessageCase{"ExcludedCategory", 111, "A           rock", false, Emptied({{kArtist, "A"}, {kCategory, "rock"}, {kLength, "0"}}),
                    0, {}, {"Pop", "Rock"}, Columns()},
        MessageCase{"IncludeListWins", 111, "A           rock", true, Emptied({{kArtist, "A"}, {kCategory, "rock"}, {kLength, "0"}}),
                    0, {"ROCK"}, {"Rock"}, Columns()},
        MessageCase{"NotIncluded", 111, "A           Jazz", false, Emptied({{kArtist, "A"}, {kCategory, "Jazz"}, {kLength, "0"}}),
                    0, {"Rock"}, {}, Columns()}),
    [](const auto& info) { return info.param.name; });

// The text before ';' becomes the description and the text after it the artist, both trimmed of
// blanks and tabs. The line may end in '\n' or '\r'. Without a semicolon the message is refused.
INSTANTIATE_TEST_SUITE_P(
    TitleAndArtist, NowPlayingMessageTest,
    ::testing::Values(
        MessageCase{"BlanksAroundBoth", 113, "  Desert Rose \t;  Sting  \n", true,
                    Emptied({{kDescription, "Desert Rose"}, {kArtist, "Sting"}})},
        MessageCase{"CarriageReturnEnded", 114, "Title;Artist\r", true,
                    Emptied({{kDescription, "Title"}, {kArtist, "Artist"}})},
        MessageCase{"NoSemicolon", 113, "Title Artist\n", false, Emptied()}),
    [](const auto& info) { return info.param.name; });

// Four tab-separated fields ended by '\r' are trimmed, and the length is left as "3:25". Only two
// tabs, or a '\n' in place of the '\r', is refused.
INSTANTIATE_TEST_SUITE_P(
    Tab, NowPlayingMessageTest,
    ::testing::Values(
        MessageCase{"FourFields", 115, " Title\tArtist \tAlbum\t3:25\r", true,
                    Emptied({{kDescription, "Title"}, {kArtist, "Artist"}, {kAlbum, "Album"}, {kLength, "3:25"}})},
        MessageCase{"TwoTabs", 115, "Title\tArtist\tAlbum\r", false, Emptied()},
        MessageCase{"NoCarriageReturn", 115, "Title\tArtist\tAlbum\t3:25\n", false, Emptied()}),
    [](const auto& info) { return info.param.name; });

// The XML wire of type 116 names the refeed Category by its section; without one it keeps it.
TEST(XmlSectionWireTest, SectionBecomesTheRefeedCategory) {
    testsupport::ServiceContext station;
    CAPService service(station, 116, CreateFeedReader(116, station));
    auto parse = [&](const std::string& document) {
        service.StoreStoryText(document.data(), static_cast<int>(document.size()));
        return service.ParseStory();
    };
    // The section is trimmed of blanks before it becomes the category.
    EXPECT_EQ(parse("<story><slug>Storm</slug><section> Sports </section></story>"), 1);
    EXPECT_EQ(service.m_Refeed.m_strCategory, "Sports");
    // A later story without a section is still kept, and it leaves the earlier category in place.
    EXPECT_EQ(parse("<story><slug>Calm</slug></story>"), 1);
    EXPECT_EQ(service.m_Refeed.m_strCategory, "Sports");
}

// The capture switch on the station itself: services in slots 0 (the switch) and 11.
class CaptureSwitchTest : public testsupport::StationTest {};

TEST_F(CaptureSwitchTest, SwitchesAnotherServicesCaptureAndRefusesBadLinesAndEmptySlots) {
    auto owned = std::make_unique<CAPService>(dlg, 107, CreateFeedReader(107, dlg));
    CAPService& control = *owned;
    dlg.SetService(0, std::move(owned));
    // Slot 11 holds the target. The line's 1-based number 12 names it.
    dlg.SetService(11, std::make_unique<CComWireService>(dlg));
    CWireService& target = *dlg.Service(11);

    auto parse = [&](const std::string& line) {
        control.ResetStory();
        for (char ch : line)
            control.AddChar(ch);
        return control.ParseStory();
    };
    // "N;S" sets the capture of the service numbered N (1-based) to S.
    EXPECT_EQ(parse("12;0\n"), 1);
    EXPECT_EQ(target.m_bCaptureEnabled, 0);
    // Refused: a state of 2, an empty number, 0, 101, a missing line feed, and a non-digit number.
    // None of these changes the target.
    for (const char* refused : {"12;2\n", ";1\n", "0;1\n", "101;1\n", "12;", "x;1\n"}) {
        EXPECT_EQ(parse(refused), 0) << refused;
        EXPECT_EQ(target.m_bCaptureEnabled, 0) << refused;
    }
    // A leading blank, a plus sign and text after the state are all accepted.
    EXPECT_EQ(parse(" +12;1 and more\n"), 1);
    EXPECT_EQ(target.m_bCaptureEnabled, 1);
    // Slot 12 has no service: nothing to switch, and the line is refused.
    EXPECT_EQ(parse("13;0\n"), 0);
    EXPECT_EQ(dlg.Service(12), nullptr);
    EXPECT_EQ(target.m_bCaptureEnabled, 1);
    // The control service's own capture is left as it was.
    EXPECT_EQ(control.m_bCaptureEnabled, 1);
}

} // namespace

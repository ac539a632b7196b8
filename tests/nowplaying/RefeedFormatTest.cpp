// Every refeed format's exact text for one set of fields, then the cleaning, encoding and number
// rules on the values that test them.
#include "nowplaying/RefeedFormat.h"

#include "capture/WireService.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

// The s suffix keeps the zero byte and the text after it inside the string. Every pass-through
// case below expects only "raw \x01 block", so the raw block is used up to its first zero byte,
// and the control byte before that zero is kept as it is.
const std::string kRaw = "raw \x01 block\0after the zero"s;

// Gives every field its own value, so each expected text shows which fields a format takes. The
// '&' and blanks in the artist, and the colon, backslashes and blank in the file path, are there
// to be encoded or blanked.
void SetFields(CWireService& service) {
    tagRefeedFields& f = service.m_Refeed;
    f.m_strArtist = "Sting & Co";
    f.m_strDescription = "Desert Rose";
    f.m_strAlbum = "Brand New Day";
    f.m_strLengthInSeconds = "285";
    f.m_strUserName = "user1";
    f.m_strPassword = "pw";
    f.m_strFile = "C:\\Audio\\Spots\\ad 42.wav";
    f.m_strCategory = "Rock";
    f.m_strStatus = "S";
    f.m_strOutCue = "Fade";
    f.m_strYear = "1999";
    f.m_strISRC = "USRC1";
    f.m_strISCII = "I1";
    f.m_strLabel = "Label";
    f.m_strTag1 = "T1";
    // A service field, not a refeed field: the Live365 case builds its host from it, with no URL
    // record.
    service.m_strLive365Host = "www.live365.com";
}

// Only the base URL changes between cases. The '&' in the partner ID and the '/' in the key come
// back as %26 and %2F in the TuneIn query.
tagURL_REFEED_STRUCT Record(const std::string& base) {
    tagURL_REFEED_STRUCT record;
    record.strBaseURL = base;
    record.strAffiliateID = "WXYZ-FM";
    record.strPartnerID = "p&1";
    record.strPartnerKey = "k/2";
    return record;
}

// Expected SecureNet XML. The affiliate is empty when no record is passed, and the duration is
// minutes:seconds (285 s gives 4:45). The outcue fills RecordLabel and the ISRC fills Composer.
// Only the artist varies, for the CDATA case.
std::string SecureNetText(const std::string& affiliate, const std::string& duration, const std::string& artist = "Sting & Co") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NowPlaying>\n"
           "  <Current>\n"
           "\t<AffiliateID>" + affiliate + "</AffiliateID>\n"
           "\t<Artist><![CDATA[" + artist + "]]></Artist>\n"
           "\t<Title><![CDATA[Desert Rose]]></Title>\n"
           "\t<Album><![CDATA[Brand New Day]]></Album>\n"
           "\t<Duration>" + duration + "</Duration>\n"
           "\t<Category><![CDATA[Rock]]></Category>\n"
           "\t<RecordLabel><![CDATA[Fade]]></RecordLabel>\n"
           "\t<Composer><![CDATA[USRC1]]></Composer>\n"
           "  </Current>\n"
           "</NowPlaying>\n";
}

// One formatter call: the format number, an optional URL record, the exact expected text, and an
// edit applied to the fields after SetFields.
struct FormatCase {
    std::string name;
    int format;
    std::string base;  // the URL record's base URL; empty: no record (COM, UDP and File)
    std::string expected;
    std::function<void(tagRefeedFields&)> change = [](tagRefeedFields&) {};
};
// Lets gtest show a failing case by its name instead of printing the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RefeedFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RefeedFormatTest, BuildsTheExactText) {
    const FormatCase& c = GetParam();
    // Fixes local time at 2024-03-05 14:07:09, which the Ando and Triton texts show as now and
    // dateRcvd. The ScopedClock installs it for this test only.
    platform::ManualClock clock(platform::MakeLocalTime(2024, 3, 5, 14, 7, 9));
    platform::ScopedClock useClock(clock);
    CWireService service;
    SetFields(service);
    c.change(service.m_Refeed);
    const tagURL_REFEED_STRUCT record = Record(c.base);
    EXPECT_EQ(FormatRefeed(service, c.format, c.base.empty() ? nullptr : &record, kRaw), c.expected);
}

// The cart is the file name without folders or extension: "C:\Audio\Spots\ad 42.wav" gives "ad
// 42", sent as ad%2042. Blanks and '&' are percent-encoded but the time's colons are not. Triton
// (format 10) expects this same text.
const std::string kAndo = "http://ando.example/np?iStationID=WXYZ-FM&artist=Sting%20%26%20Co&album=Brand%20New%20Day"
                          "&title=Desert%20Rose&category=Rock&duration=285&cart=ad%2042&cueIgnored=0"
                          "&now=2024-03-05%2014:07:09&dateRcvd=2024-03-05%2014:07:09";

// Formats 0, 1, 3 and 12, and format 0 with a record, all give the raw block. DialGlobal blanks
// the '&' of "Sting & Co", leaving three blanks in a row. Live365 also encodes the path's ':' and
// '\'. FreeStreams and Inovonics send values unencoded. Sam sends 285 s as 285000 and the
// category's first letter as songtype.
INSTANTIATE_TEST_SUITE_P(
    OneSetOfFields, RefeedFormatTest,
    ::testing::Values(
        FormatCase{"None", 0, "", "raw \x01 block"},
        FormatCase{"Same", 1, "", "raw \x01 block"},
        FormatCase{"NumberWithoutFormat", 3, "", "raw \x01 block"},
        FormatCase{"UnknownNumber", 12, "", "raw \x01 block"},
        FormatCase{"NoneAsUrl", 0, "http://x.example/", "raw \x01 block"},
        FormatCase{"DialGlobal", 2, "", "Desert Rose;Sting   Co\n"},
        FormatCase{"Live365", 4, "",
                   "http://www.live365.com/cgi-bin/add_song.cgi?member_name=user1&password=pw&version=2"
                   "&artist=Sting%20%26%20Co&album=Brand%20New%20Day&title=Desert%20Rose&seconds=285"
                   "&filename=C%3A%5CAudio%5CSpots%5Cad%2042.wav&category=Rock&status=S&outcue=Fade&year=1999"
                   "&ISRC=USRC1&ISCII=I1"},
        FormatCase{"FreeStreams", 5, "", "Rock~285~Desert Rose~Sting & Co~Brand New Day~C:\\Audio\\Spots\\ad 42.wav|"},
        FormatCase{"InovonicsDps", 6, "", "DPS=Desert Rose - Sting & Co\r\n"},
        FormatCase{"SecureNetWithoutRecord", 7, "", SecureNetText("", "4:45")},
        FormatCase{"SecureNetAsUrl", 7, "http://x.example/", SecureNetText("WXYZ-FM", "4:45")},
        FormatCase{"Sam", 8, "http://sam.example/np",
                   "http://sam.example/np?artist=Sting%20%26%20Co&title=Desert%20Rose&songtype=R&duration=285000"},
        FormatCase{"Ando", 9, "http://ando.example/np", kAndo},
        FormatCase{"Triton", 10, "http://ando.example/np", kAndo},
        FormatCase{"TuneIn", 11, "http://tunein.example/Playing.ashx",
                   "http://tunein.example/Playing.ashx?partnerId=p%261&partnerKey=k%2F2&id=WXYZ-FM"
                   "&title=Desert%20Rose&artist=Sting%20%26%20Co"}),
    [](const auto& info) { return info.param.name; });

// SecureNet reads the leading digits of the length: "600 s" gives 10:00 and an empty length gives
// 0:00. Twenty nines saturate at 9223372036854775807 s, which is 153722867280912930 minutes and 7
// seconds. Sam sends duration 1 for an empty or zero length and songtype S for an empty category.
// Like TuneIn, Sam puts "artist" and "description" in place of empty values.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, RefeedFormatTest,
    ::testing::Values(
        // Decoded, cut to 50 bytes, then every byte but letters, digits, ',', '-' and blanks blanked.
        FormatCase{"DialGlobalCleaning", 2, "",
                   "Caf  " + std::string(45, 'x') + ";A B\n",
                   [](tagRefeedFields& f) {
                       // "Caf", one non-ASCII byte, a blank and 50 'x' make 55 bytes. The cut
                       // keeps 50, ending after 45 'x', and the non-ASCII byte becomes a blank,
                       // giving "Caf  " plus 45 'x'.
                       f.m_strDescription = "Caf\xE9 " + std::string(50, 'x');
                       // Decoded to "A&B" first, then the '&' is blanked, giving "A B".
                       f.m_strArtist = "A%26B";
                   }},
        FormatCase{"DialGlobalKeepsCommaAndDash", 2, "", "a,b-c d;e  f\n",
                   [](tagRefeedFields& f) {
                       f.m_strDescription = "a,b-c d";
                       // CR and LF are each blanked, so "e\r\nf" gives "e  f" with two blanks.
                       f.m_strArtist = "e\r\nf";
                   }},
        FormatCase{"FreeStreamsEmpty", 5, "", "~~~~~|", [](tagRefeedFields& f) { f.ClearFields(); }},
        FormatCase{"SecureNetUnderAMinute", 7, "", SecureNetText("", "0:59"),
                   [](tagRefeedFields& f) { f.m_strLengthInSeconds = "59"; }},
        FormatCase{"SecureNetTenMinutes", 7, "", SecureNetText("", "10:00"),
                   [](tagRefeedFields& f) { f.m_strLengthInSeconds = "600 s"; }},
        FormatCase{"SecureNetEmptyLength", 7, "", SecureNetText("", "0:00"),
                   [](tagRefeedFields& f) { f.m_strLengthInSeconds.clear(); }},
        FormatCase{"SecureNetHugeLength", 7, "", SecureNetText("", "153722867280912930:07"),
                   [](tagRefeedFields& f) { f.m_strLengthInSeconds = "99999999999999999999"; }},
        // "]]>" would end the section early: it is split over two sections.
        FormatCase{"SecureNetCDataSplit", 7, "", SecureNetText("", "4:45", "a]]]]><![CDATA[>b"),
                   [](tagRefeedFields& f) { f.m_strArtist = "a]]>b"; }},
        FormatCase{"SamEmptyValues", 8, "http://sam.example/np",
                   "http://sam.example/np?artist=artist&title=description&songtype=S&duration=1",
                   [](tagRefeedFields& f) { f.ClearFields(); }},
        FormatCase{"SamZeroLengthAndCategory", 8, "http://sam.example/np",
                   "http://sam.example/np?artist=artist&title=description&songtype=R&duration=1",
                   [](tagRefeedFields& f) {
                       // Only artist, title and length are cleared, so the category "Rock" still
                       // gives songtype R while the zero length gives duration 1, not 0.
                       f.m_strArtist.clear();
                       f.m_strDescription.clear();
                       f.m_strLengthInSeconds = "0";
                   }},
        FormatCase{"SamSaturates", 8, "http://sam.example/np",
                   "http://sam.example/np?artist=Sting%20%26%20Co&title=Desert%20Rose&songtype=R"
                   "&duration=9223372036854775807",
                   [](tagRefeedFields& f) { f.m_strLengthInSeconds = "99999999999999999999"; }},
        // Values that arrive encoded are not encoded twice; a lone '%' is.
        FormatCase{"SamKeepsEscapes", 8, "http://sam.example/np",
                   "http://sam.example/np?artist=100%25%20Sting&title=Desert%20Rose&songtype=%26&duration=285000",
                   [](tagRefeedFields& f) {
                       // The '%' here starts no escape, so it goes out as %25 and the blank as
                       // %20.
                       f.m_strArtist = "100% Sting";
                       // Already encoded, so it is sent as it stands rather than as
                       // Desert%2520Rose.
                       f.m_strDescription = "Desert%20Rose";
                       // The songtype is the category's first byte, here '&', which is sent as
                       // %26.
                       f.m_strCategory = "&Rock";
                   }},
        FormatCase{"AndoCartFromSlashPath", 9, "b",
                   "b?iStationID=WXYZ-FM&artist=&album=&title=&category=&duration=0&cart=spot.v2"
                   "&cueIgnored=0&now=2024-03-05%2014:07:09&dateRcvd=2024-03-05%2014:07:09",
                   [](tagRefeedFields& f) {
                       // Cleared fields give empty Ando values and duration 0, where Sam would
                       // send 1.
                       f.ClearFields();
                       // The cart takes what follows the last '/' or '\' and drops only the last
                       // extension: "spot.v2.mp3" gives "spot.v2".
                       f.m_strFile = "/audio/x\\spot.v2.mp3";
                   }},
        FormatCase{"TuneInEmptyTitleAndArtist", 11, "t",
                   "t?partnerId=p%261&partnerKey=k%2F2&id=WXYZ-FM&title=description&artist=artist",
                   [](tagRefeedFields& f) { f.ClearFields(); }}),
    [](const auto& info) { return info.param.name; });

// A base URL that already carries a query goes on with '&', never a second '?'.
INSTANTIATE_TEST_SUITE_P(
    BaseWithQuery, RefeedFormatTest,
    ::testing::Values(
        FormatCase{"Sam", 8, "http://sam.example/np?station=1",
                   "http://sam.example/np?station=1&artist=artist&title=description&songtype=S&duration=1",
                   [](tagRefeedFields& f) { f.ClearFields(); }},
        FormatCase{"SamQuestionMarkOnly", 8, "http://sam.example/np?",
                   "http://sam.example/np?&artist=artist&title=description&songtype=S&duration=1",
                   [](tagRefeedFields& f) { f.ClearFields(); }},
        FormatCase{"Ando", 9, "b?k=v",
                   "b?k=v&iStationID=WXYZ-FM&artist=&album=&title=&category=&duration=0&cart="
                   "&cueIgnored=0&now=2024-03-05%2014:07:09&dateRcvd=2024-03-05%2014:07:09",
                   [](tagRefeedFields& f) { f.ClearFields(); }},
        FormatCase{"TuneIn", 11, "t?k=v",
                   "t?k=v&partnerId=p%261&partnerKey=k%2F2&id=WXYZ-FM&title=description&artist=artist",
                   [](tagRefeedFields& f) { f.ClearFields(); }}),
    [](const auto& info) { return info.param.name; });

} // namespace

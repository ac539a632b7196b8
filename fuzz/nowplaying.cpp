// The now-playing messages of the automation systems on any bytes: every parser reads the message,
// and the fields a parser keeps go out in every refeed format. A capture switch names a service
// that can exist; a kept field stands in the message (a fixed column's length made seconds aside)
// and a '~' record's fields are the record again; a display line holds only what it may; a URL's
// values cannot add or end a parameter; the XML document carries each value whole.
// Input: three lines (include categories, exclude categories, both ','-separated; the fifteen
// fixed columns as the settings give them, "offset,length" pairs separated by blanks), then the
// message.
#include "FuzzSupport.h"

#include "capture/Refeed.h"
#include "capture/WireService.h"
#include "nowplaying/NowPlayingParsers.h"
#include "nowplaying/RefeedFormat.h"
#include "platform/Profile.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kBaseUrl = "http://np.example/update";

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    }
    return parts;
}

int AsInt(std::string_view text) {
    return static_cast<int>(std::clamp<std::int64_t>(platform::ParseLeadingInt64(text), INT_MIN, INT_MAX));
}

// As the service reads "Refeed <field> Offset" and "Length": an offset below 1 means absent.
RefeedColumns Columns(std::string_view line) {
    RefeedColumns columns{};
    columns.fill({-1, 0});
    const std::vector<std::string> pairs = Split(line, ' ');
    for (std::size_t i = 0; i < pairs.size() && i < columns.size(); ++i) {
        const std::size_t comma = pairs[i].find(',');
        const int offset = AsInt(pairs[i]);
        const int length = comma == std::string::npos ? 0 : AsInt(std::string_view(pairs[i]).substr(comma + 1));
        columns[i] = {offset <= 0 ? -1 : offset - 1, length};
    }
    return columns;
}

bool Within(const std::string& field, std::string_view message) {
    return message.find(field) != std::string_view::npos;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The query of a refeed URL: only bytes a URL carries as they are, every '%' an escape, and as
// many '&' and '=' as the format has parameters.
void CheckQuery(const std::string& url, std::string_view base, std::size_t parameters) {
    FUZZ_CHECK(url.compare(0, base.size(), base) == 0 && url.size() > base.size() && url[base.size()] == '?');
    const std::string_view query = std::string_view(url).substr(base.size() + 1);
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '=' || c == '&' || c == ':';
        FUZZ_CHECK(plain || (c == '%' && i + 2 < query.size() && IsHex(query[i + 1]) && IsHex(query[i + 2])));
    }
    FUZZ_CHECK(static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) == parameters - 1);
    FUZZ_CHECK(static_cast<std::size_t>(std::count(query.begin(), query.end(), '=')) == parameters);
}

// Reads `expected` at `at` in the document and moves past it.
bool Expect(std::string_view document, std::size_t& at, std::string_view expected) {
    if (document.substr(at, expected.size()) != expected)
        return false;
    at += expected.size();
    return true;
}

// The value of the element at `at` written as CDATA sections one after another, up to its end tag.
std::optional<std::string> CDataElement(std::string_view document, std::size_t& at, std::string_view tag) {
    const std::string open = "\t<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">\n";
    if (!Expect(document, at, open))
        return std::nullopt;
    std::string value;
    do {
        if (!Expect(document, at, "<![CDATA["))
            return std::nullopt;
        const std::size_t end = document.find("]]>", at);
        if (end == std::string_view::npos)
            return std::nullopt;
        value.append(document.substr(at, end - at));
        at = end + 3;
    } while (!Expect(document, at, close));
    return value;
}

void CheckSecureNet(const std::string& document, const tagRefeedFields& f) {
    std::size_t at = 0;
    FUZZ_CHECK(Expect(document, at, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NowPlaying>\n  <Current>\n"));
    FUZZ_CHECK(Expect(document, at, "\t<AffiliateID></AffiliateID>\n"));
    FUZZ_CHECK(CDataElement(document, at, "Artist") == f.m_strArtist);
    FUZZ_CHECK(CDataElement(document, at, "Title") == f.m_strDescription);
    FUZZ_CHECK(CDataElement(document, at, "Album") == f.m_strAlbum);
    FUZZ_CHECK(Expect(document, at, "\t<Duration>"));
    const std::size_t duration = document.find("</Duration>\n", at);
    FUZZ_CHECK(duration != std::string::npos);
    FUZZ_CHECK(document.find_first_not_of("-0123456789:", at) == duration);
    at = duration + 12;
    FUZZ_CHECK(CDataElement(document, at, "Category") == f.m_strCategory);
    FUZZ_CHECK(CDataElement(document, at, "RecordLabel") == f.m_strOutCue);
    FUZZ_CHECK(CDataElement(document, at, "Composer") == f.m_strISRC);
    FUZZ_CHECK(document.substr(at) == "  </Current>\n</NowPlaying>\n");
}

void CheckDisplayText(const std::string& text) {
    FUZZ_CHECK(text.size() <= 50);
    for (const char c : text)
        FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' ||
                   c == ' ');
}

// The kept fields in every format a refeed target may ask for.
void SendEverywhere(CWireService& service, std::string_view message) {
    tagURL_REFEED_STRUCT record;
    record.strBaseURL = kBaseUrl;
    record.strAffiliateID = "WXYZ-FM";
    record.strPartnerID = "p1";
    record.strPartnerKey = "k1";
    const tagRefeedFields& f = service.m_Refeed;

    const std::string display = FormatRefeed(service, kRefeedDialGlobal, nullptr, message);
    const std::size_t semicolon = display.find(';');
    FUZZ_CHECK(semicolon != std::string::npos && display.back() == '\n');
    CheckDisplayText(display.substr(0, semicolon));
    CheckDisplayText(display.substr(semicolon + 1, display.size() - semicolon - 2));

    CheckQuery(FormatRefeed(service, kRefeedLive365, nullptr, message), "http://np.example/cgi-bin/add_song.cgi", 14);
    CheckQuery(FormatRefeed(service, kRefeedSam, &record, message), kBaseUrl, 4);
    CheckQuery(FormatRefeed(service, kRefeedAndo, &record, message), kBaseUrl, 10);
    CheckQuery(FormatRefeed(service, kRefeedTriton, &record, message), kBaseUrl, 10);
    CheckQuery(FormatRefeed(service, kRefeedTuneIn, &record, message), kBaseUrl, 5);
    CheckSecureNet(FormatRefeed(service, kRefeedSecureNet, nullptr, message), f);
    for (const int format : {kRefeedNone, kRefeedSame, kRefeedFreeStreams, kRefeedInovonicsDps})
        FormatRefeed(service, format, nullptr, message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CWireService service;
    service.m_strLive365Host = "np.example";
    fuzz::Input input(data, size);
    const std::vector<std::string> include = Split(input.Until('\n'), ',');
    const std::vector<std::string> exclude = Split(input.Until('\n'), ',');
    const RefeedColumns columns = Columns(input.Until('\n'));
    const std::string_view message = input.Rest();
    tagRefeedFields& fields = service.m_Refeed;

    // Only the fixed columns turn a length into seconds.
    auto keep = [&](NowPlayingVerdict verdict, bool secondsMade = false) {
        if (verdict != NowPlayingVerdict::Keep)
            return;
        for (int i = 0; i < tagRefeedFields::kFieldCount; ++i)
            FUZZ_CHECK(Within(fields.Field(i), message) || (secondsMade && &fields.Field(i) == &fields.m_strLengthInSeconds));
        SendEverywhere(service, message);
    };

    std::size_t storyStart = 0;
    fields.ClearFields();
    keep(ParseQueryLine(message, fields, storyStart));
    FUZZ_CHECK(storyStart == 0 || message.substr(storyStart, 2) == "DM");

    CaptureSwitch change;
    if (ParseCaptureSwitch(message, change) == NowPlayingVerdict::Keep)
        FUZZ_CHECK(change.serviceNumber >= 1 && change.serviceNumber <= 100);

    fields.ClearFields();
    const NowPlayingVerdict tilde = ParseTildeRecord(message, fields);
    if (tilde == NowPlayingVerdict::Keep) {
        // The nine fields in their order are the record again.
        const std::string record = fields.m_strDescription + "~" + fields.m_strArtist + "~" + fields.m_strLengthInSeconds +
                                   "~" + fields.m_strCategory + "~" + fields.m_strAlbum + "~" + fields.m_strYear + "~" +
                                   fields.m_strISRC + "~" + fields.m_strLabel + "~" + fields.m_strTag1;
        FUZZ_CHECK(record == message);
    }
    keep(tilde);

    fields.ClearFields();
    keep(ParseEventLine(message, fields, storyStart, include));
    FUZZ_CHECK(storyStart == 0 || message.substr(storyStart, 13) == "CurrentEvent:");

    const NowPlayingVerdict fixed = ParseFixedColumns(message, fields, columns, include, exclude);
    for (int i = 0; i < tagRefeedFields::kFieldCount; ++i) {
        const std::string& field = fields.Field(i);
        if (&field == &fields.m_strLengthInSeconds)
            FUZZ_CHECK(field.empty() || field.find_first_not_of("0123456789", field[0] == '-' ? 1 : 0) == std::string::npos);
        else
            FUZZ_CHECK(field.size() <= static_cast<std::size_t>(std::max(columns[static_cast<std::size_t>(i)].second, 0)));
    }
    keep(fixed, true);

    keep(ParseTitleArtist(message, fields));
    keep(ParseTabLine(message, fields));
    return 0;
}

// The refeed message formats: display lines, records, the XML document and song-report URLs.
#include "nowplaying/RefeedFormat.h"

#include "capture/WireService.h"
#include "foundation/UrlCoding.h"
#include "platform/Clock.h"
#include "platform/Profile.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

// Each display value keeps at most 50 bytes after decoding.
constexpr std::size_t kDisplayTextBytes = 50;
constexpr std::size_t kUrlValueLimit = 65535;

// Every URL value is encoded through here with a 65535 cap.
std::string Encoded(std::string_view value) { return UrlEncodeKeepingEscapes(value, kUrlValueLimit); }

// The value, or the word itself when the value is empty.
std::string EncodedOr(std::string_view value, const char* word) { return value.empty() ? word : Encoded(value); }

std::int64_t DecimalValue(std::string_view text) { return platform::ParseLeadingInt64(text); }

// On overflow, returns the int64 limit on the side the true product would lie, e.g. a huge
// positive seconds value times 1000 gives the maximum.
std::int64_t SaturatedTimes(std::int64_t value, std::int64_t factor) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(value, factor, &product))
        return (value < 0) != (factor < 0) ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
    return product;
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// A CDATA section cannot hold "]]>": the section closes before the '>' and a new one opens.
std::string CData(std::string_view value) {
    // Each "]]>" is split after its "]]": "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>". The
    // search resumes at the '>', so adjacent occurrences split too.
    std::string out = "<![CDATA[";
    for (std::size_t at = 0;;) {
        const std::size_t end = value.find("]]>", at);
        if (end == std::string_view::npos) {
            out.append(value.substr(at));
            break;
        }
        out.append(value.substr(at, end + 2 - at));
        out += "]]><![CDATA[";
        at = end + 2;
    }
    return out + "]]>";
}

// The raw block is cut at its first NUL, or taken whole when it holds none.
std::string RawText(std::string_view rawBlock) { return std::string(rawBlock.substr(0, rawBlock.find('\0'))); }

std::string Live365(const CWireService& service) {
    const tagRefeedFields& f = service.m_Refeed;
    // The keys go out in this order; the null entry is the version, always sent as the literal 2.
    const std::pair<const char*, const std::string*> keys[] = {
        {"member_name", &f.m_strUserName}, {"password", &f.m_strPassword}, {"version", nullptr},
        {"artist", &f.m_strArtist},        {"album", &f.m_strAlbum},       {"title", &f.m_strDescription},
        {"seconds", &f.m_strLengthInSeconds}, {"filename", &f.m_strFile},  {"category", &f.m_strCategory},
        {"status", &f.m_strStatus},        {"outcue", &f.m_strOutCue},     {"year", &f.m_strYear},
        {"ISRC", &f.m_strISRC},            {"ISCII", &f.m_strISCII},
    };
    // The host comes from the service itself, not from the destination record.
    std::string url = "http://" + service.m_strLive365Host + "/cgi-bin/add_song.cgi";
    char separator = '?';
    for (const auto& [key, value] : keys) {
        url += separator;
        url += key;
        url += '=';
        url += value != nullptr ? Encoded(*value) : "2";
        separator = '&';
    }
    return url;
}

std::string SecureNet(const tagRefeedFields& f, const tagURL_REFEED_STRUCT* record) {
    const std::int64_t seconds = DecimalValue(f.m_strLengthInSeconds);
    char duration[48];
    // Minutes and two-digit seconds: a length of "245" gives "4:05".
    std::snprintf(duration, sizeof duration, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    // The AffiliateID is inserted without CDATA and is empty when no record is given; the text
    // fields go through CData.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NowPlaying>\n  <Current>\n") +
           "\t<AffiliateID>" + (record != nullptr ? record->strAffiliateID : std::string()) + "</AffiliateID>\n" +
           "\t<Artist>" + CData(f.m_strArtist) + "</Artist>\n" +
           "\t<Title>" + CData(f.m_strDescription) + "</Title>\n" +
           "\t<Album>" + CData(f.m_strAlbum) + "</Album>\n" +
           "\t<Duration>" + duration + "</Duration>\n" +
           "\t<Category>" + CData(f.m_strCategory) + "</Category>\n" +
           "\t<RecordLabel>" + CData(f.m_strOutCue) + "</RecordLabel>\n" +
           "\t<Composer>" + CData(f.m_strISRC) + "</Composer>\n" +
           "  </Current>\n</NowPlaying>\n";
}

// The base URL and what starts the query: a base that already holds a query goes on with '&'.
std::string QueryStart(const std::string& baseUrl) {
    return baseUrl + (baseUrl.find('?') == std::string::npos ? '?' : '&');
}

std::string Sam(const tagRefeedFields& f, const tagURL_REFEED_STRUCT& record) {
    // The length in seconds becomes milliseconds, saturating; a zero result is sent as 1.
    std::int64_t milliseconds = SaturatedTimes(DecimalValue(f.m_strLengthInSeconds), 1000);
    if (milliseconds == 0)
        milliseconds = 1;
    // An empty artist or title sends the word "artist" or "description"; songtype is the
    // category's first byte, or "S" for an empty category.
    return QueryStart(record.strBaseURL) + "artist=" + EncodedOr(f.m_strArtist, "artist") + "&title=" +
           EncodedOr(f.m_strDescription, "description") + "&songtype=" +
           EncodedOr(std::string_view(f.m_strCategory).substr(0, 1), "S") + "&duration=" + Decimal(milliseconds);
}

// The file name of the played item without its folders and its extension.
std::string Cart(std::string file) {
    // Cuts after the last '/', then after the last '\', then from the last '.':
    // "C:\carts\0123.wav" gives "0123" and "a.b/c" gives "c".
    for (char separator : {'/', '\\'})
        if (const std::size_t at = file.rfind(separator); at != std::string::npos)
            file.erase(0, at + 1);
    if (const std::size_t dot = file.rfind('.'); dot != std::string::npos)
        file.erase(dot);
    return file;
}

std::string Ando(const tagRefeedFields& f, const tagURL_REFEED_STRUCT& record) {
    const std::tm now = platform::LocalTime(platform::Clock().Now());
    // The stamp is local time with its space already written as %20, and it is appended to now and
    // dateRcvd without Encoded.
    const std::string stamp = platform::FormatTimeC("%Y-%m-%d%%20%H:%M:%S", now);
    return QueryStart(record.strBaseURL) + "iStationID=" + Encoded(record.strAffiliateID) + "&artist=" + Encoded(f.m_strArtist) +
           "&album=" + Encoded(f.m_strAlbum) + "&title=" + Encoded(f.m_strDescription) + "&category=" +
           Encoded(f.m_strCategory) + "&duration=" + Decimal(DecimalValue(f.m_strLengthInSeconds)) +
           "&cart=" + Encoded(Cart(f.m_strFile)) + "&cueIgnored=0&now=" + stamp + "&dateRcvd=" + stamp;
}

std::string TuneIn(const tagRefeedFields& f, const tagURL_REFEED_STRUCT& record) {
    // Empty title and artist fall back to the same words as in Sam.
    return QueryStart(record.strBaseURL) + "partnerId=" + Encoded(record.strPartnerID) + "&partnerKey=" +
           Encoded(record.strPartnerKey) + "&id=" + Encoded(record.strAffiliateID) + "&title=" +
           EncodedOr(f.m_strDescription, "description") + "&artist=" + EncodedOr(f.m_strArtist, "artist");
}

} // namespace

std::string CleanDisplayText(std::string_view text) {
    // Decodes, keeps the first 50 bytes, then turns every byte other than a letter, digit, ',',
    // '-' or space into a space, so "Rock%26Roll" gives "Rock Roll". The length never changes
    // after the cut.
    std::string clean = UrlDecode(text).substr(0, kDisplayTextBytes);
    for (char& c : clean) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' ||
                          c == '-' || c == ' ';
        if (!kept)
            c = ' ';
    }
    return clean;
}

std::string FormatRefeed(const CWireService& service, int format, const tagURL_REFEED_STRUCT* record,
                         std::string_view rawBlock) {
    const tagRefeedFields& f = service.m_Refeed;
    const tagURL_REFEED_STRUCT none;
    // Sam, Ando and TuneIn read a default-constructed record when record is null; SecureNet takes
    // the pointer and checks it itself.
    const tagURL_REFEED_STRUCT& destination = record != nullptr ? *record : none;
    switch (format) {
    case kRefeedDialGlobal:
        return CleanDisplayText(f.m_strDescription) + ";" + CleanDisplayText(f.m_strArtist) + "\n";
    case kRefeedLive365:
        return Live365(service);
    case kRefeedFreeStreams:
        // The fields are joined unencoded with '~' and closed by '|'.
        return f.m_strCategory + "~" + f.m_strLengthInSeconds + "~" + f.m_strDescription + "~" + f.m_strArtist + "~" +
               f.m_strAlbum + "~" + f.m_strFile + "|";
    case kRefeedInovonicsDps:
        return "DPS=" + f.m_strDescription + " - " + f.m_strArtist + "\r\n";
    case kRefeedSecureNet:
        return SecureNet(f, record);
    case kRefeedSam:
        return Sam(f, destination);
    case kRefeedAndo:
    case kRefeedTriton:
        // Ando and Triton share one URL form.
        return Ando(f, destination);
    case kRefeedTuneIn:
        return TuneIn(f, destination);
    default:
        // Any other format number sends the raw block up to its first NUL.
        return RawText(rawBlock);
    }
}

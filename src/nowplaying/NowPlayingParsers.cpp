/*
 * Parses the now-playing message forms of the automation systems into the refeed fields, one
 * function per form, each returning Keep, Reject or Drop for the caller to act on. The query,
 * tilde and event parsers find a marker or count separators, then cut fields between them. The
 * fixed-column parser pads the text and slices configured offsets, and the title/artist and tab
 * parsers split on ';' or tabs. Shared helpers count separators up to a cap, trim, match
 * categories against include or exclude lists in any case, and turn "h:m:s" lengths into seconds
 * with saturating arithmetic. Only the column, title/artist and tab parsers clear the fields
 * first; the others overwrite just the fields they fill.
 */
#include "nowplaying/NowPlayingParsers.h"

#include "foundation/Globals.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Separator counts stop here: a line of hundreds of them is as wrong as one too many.
constexpr std::size_t kSeparatorCountLimit = 20;
// 256 spaces are appended before slicing, so a column reaching past a short line reads as blanks
// that Trim removes.
constexpr std::size_t kColumnPadding = 256;
constexpr int kMaxServiceNumber = 100;

// Stops at the cap: a line with 25 '&' reports 20, so any exact-count check still fails without
// scanning the whole line.
std::size_t CountUpTo(std::string_view text, char separator) {
    std::size_t count = 0;
    for (char c : text)
        if (c == separator && ++count >= kSeparatorCountLimit)
            break;
    return count;
}

std::string Trim(std::string_view text) { return Trimmed(std::string(text)); }

bool ListNames(const std::vector<std::string>& list, const std::string& category) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return platform::EqualsNoCase(entry, category); });
}

// Computes value*factor+addend; on any overflow it returns the int64 limit on value's side of
// zero.
std::int64_t Saturated(std::int64_t value, std::int64_t factor, std::int64_t addend) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(value, factor, &result) || __builtin_add_overflow(result, addend, &result))
        return value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return result;
}

// "3:25" is 205 seconds, "1:02:03" 3723; each part is read as its leading number.
std::string Seconds(std::string_view length) {
    // Starts from the number before the first colon; each colon multiplies by 60 and adds the
    // number after it. For example, "1:02:03" gives 1, then 62, then 3723, and text without a
    // colon is its leading number alone.
    std::int64_t seconds = platform::ParseLeadingInt64(length);
    for (std::size_t colon = length.find(':'); colon != npos; colon = length.find(':', colon + 1))
        seconds = Saturated(seconds, 60, platform::ParseLeadingInt64(length.substr(colon + 1)));
    return std::to_string(seconds);
}

} // namespace

std::string GetQueryValue(std::string_view text, std::string_view name) {
    // The name is found anywhere, not only at a parameter boundary; an empty name is refused even
    // though find matches it at 0.
    const std::size_t at = text.find(name);
    if (at == npos || name.empty())
        return {};
    const std::size_t nameEnd = at + name.size();
    // start skips one byte after the name (the '=' in "&artist=Bob") without checking it; end is
    // the next '&' or the text's end. So "&artist=Bob&x" gives "Bob", and "&artist=" at the end
    // gives empty.
    const std::size_t start = nameEnd + 1;
    const std::size_t end = std::min(text.find('&', nameEnd), text.size());
    return start < end ? std::string(text.substr(start, end - start)) : std::string();
}

NowPlayingVerdict ParseQueryLine(std::string_view text, tagRefeedFields& fields, std::size_t& storyStart) {
    // Reset first, so a rejection without "DM" leaves 0 instead of an earlier value.
    storyStart = 0;
    const std::size_t dm = text.find("DM");
    if (dm == npos)
        return NowPlayingVerdict::Reject;
    storyStart = dm;
    const std::string_view rest = text.substr(dm + 2);
    // Exactly six '&' must follow "DM": five or seven reject. Each value comes from the first
    // match of its name.
    if (CountUpTo(rest, '&') != 6)
        return NowPlayingVerdict::Reject;
    fields.m_strArtist = GetQueryValue(rest, "&artist");
    fields.m_strDescription = GetQueryValue(rest, "&song_title");
    fields.m_strAlbum = GetQueryValue(rest, "&album");
    fields.m_strLengthInSeconds = GetQueryValue(rest, "&duration");
    return NowPlayingVerdict::Keep;
}

NowPlayingVerdict ParseCaptureSwitch(std::string_view text, CaptureSwitch& out) {
    const std::size_t semicolon = text.find(';');
    // Rejects a line with no ';', nothing before it or nothing after it, e.g. ";1" or "5;".
    if (semicolon == npos || semicolon == 0 || semicolon + 1 >= text.size())
        return NowPlayingVerdict::Reject;
    const std::int64_t number = platform::ParseLeadingInt64(text.substr(0, semicolon));
    const char flag = text[semicolon + 1];
    // Only the byte after ';' is the flag, and the number must lie in 1..100, so "0;1" and "101;0"
    // reject.
    if ((flag != '0' && flag != '1') || number < 1 || number > kMaxServiceNumber)
        return NowPlayingVerdict::Reject;
    out.serviceNumber = static_cast<int>(number);
    out.enabled = flag == '1';
    return NowPlayingVerdict::Keep;
}

NowPlayingVerdict ParseTildeRecord(std::string_view text, tagRefeedFields& fields) {
    // Exactly eight '~' make nine fields; empty fields between adjacent '~' are kept as empty
    // strings.
    if (CountUpTo(text, '~') != 8)
        return NowPlayingVerdict::Reject;
    std::string* const order[] = {&fields.m_strDescription, &fields.m_strArtist, &fields.m_strLengthInSeconds,
                                  &fields.m_strCategory,    &fields.m_strAlbum,  &fields.m_strYear,
                                  &fields.m_strISRC,        &fields.m_strLabel,  &fields.m_strTag1};
    std::size_t at = 0;
    for (std::string* field : order) {
        // Each field runs to the next '~'; Tag1 finds none and takes the rest of the text; at then
        // moves one past the separator.
        const std::size_t end = std::min(text.find('~', at), text.size());
        *field = std::string(text.substr(at, end - at));
        at = end + 1;
    }
    return NowPlayingVerdict::Keep;
}

NowPlayingVerdict ParseEventLine(std::string_view text, tagRefeedFields& fields, std::size_t& storyStart,
                                 const std::vector<std::string>& include) {
    static constexpr std::string_view kEvent = "CurrentEvent:";
    storyStart = 0;
    const std::size_t event = text.find(kEvent);
    // A line break must follow the marker, but the fields are read to the text's end, so the last
    // field read can hold it.
    if (event == npos || text.find('\n', event) == npos)
        return NowPlayingVerdict::Reject;
    storyStart = event;
    const std::string_view rest = text.substr(event + kEvent.size());

    std::string* const order[] = {&fields.m_strCategory, &fields.m_strFile, &fields.m_strDescription,
                                  &fields.m_strArtist};
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(order); ++i) {
        // Once a field has taken the rest, at is past the end and the remaining fields are
        // cleared. When rest is "Music", Category is "Music" and File, Description and Artist end
        // empty.
        if (at > rest.size()) {
            order[i]->clear();
            continue;
        }
        std::size_t comma = rest.find(',', at);
        // A comma that leads the text counts as none: the category takes everything.
        if (comma == 0)
            comma = npos;
        // Position 0 can only come up for Category, since later searches start past it.
        const std::size_t end = std::min(comma, rest.size());
        *order[i] = std::string(rest.substr(at, end - at));
        at = comma == npos ? rest.size() + 1 : comma + 1;
    }
    // Only the include list applies to this form; an empty list keeps every category.
    if (!include.empty() && !ListNames(include, fields.m_strCategory))
        return NowPlayingVerdict::Drop;
    return NowPlayingVerdict::Keep;
}

NowPlayingVerdict ParseFixedColumns(std::string_view text, tagRefeedFields& fields, const RefeedColumns& columns,
                                    const std::vector<std::string>& include, const std::vector<std::string>& exclude) {
    // Cleared first, so fields whose column is left out or out of range end empty.
    fields.ClearFields();
    std::string padded(text);
    padded.append(kColumnPadding, ' ');
    const auto length = static_cast<std::int64_t>(padded.size());
    bool lengthTaken = false;
    for (int i = 0; i < tagRefeedFields::kFieldCount; ++i) {
        const auto [offset, count] = columns[static_cast<std::size_t>(i)];
        // The column must end below the padded length. A 10-byte line pads to 266, so offset 200
        // with length 66 is skipped and with length 65 is read. The int64 sum keeps large
        // configured values from overflowing int.
        if (offset < 0 || count <= 0 || std::int64_t{offset} + count >= length)
            continue;
        fields.Field(i) = Trim(std::string_view(padded).substr(static_cast<std::size_t>(offset),
                                                                static_cast<std::size_t>(count)));
        // Compares field addresses to know whether some column filled Length In Seconds, so the
        // seconds conversion runs only then.
        lengthTaken = lengthTaken || &fields.Field(i) == &fields.m_strLengthInSeconds;
    }
    if (lengthTaken)
        fields.m_strLengthInSeconds = Seconds(fields.m_strLengthInSeconds);
    // A non-empty include list decides alone; the exclude list is then ignored.
    if (!include.empty()) {
        if (!ListNames(include, fields.m_strCategory))
            return NowPlayingVerdict::Drop;
    } else if (ListNames(exclude, fields.m_strCategory)) {
        return NowPlayingVerdict::Drop;
    }
    return NowPlayingVerdict::Keep;
}

NowPlayingVerdict ParseTitleArtist(std::string_view text, tagRefeedFields& fields) {
    fields.ClearFields();
    const std::size_t semicolon = text.find(';');
    // A line without ';' is dropped, not rejected, with the fields already cleared.
    if (semicolon == npos)
        return NowPlayingVerdict::Drop;
    fields.m_strDescription = Trim(text.substr(0, semicolon));
    // Everything after the first ';' is the artist, later ';' included.
    fields.m_strArtist = Trim(text.substr(semicolon + 1));
    return NowPlayingVerdict::Keep;
}

NowPlayingVerdict ParseTabLine(std::string_view text, tagRefeedFields& fields) {
    fields.ClearFields();
    const std::size_t tab1 = text.find('\t');
    // Each search starts past the previous tab; a missing tab leaves npos through the rest of the
    // chain.
    const std::size_t tab2 = tab1 == npos ? npos : text.find('\t', tab1 + 1);
    const std::size_t tab3 = tab2 == npos ? npos : text.find('\t', tab2 + 1);
    const std::size_t cr = tab3 == npos ? npos : text.find('\r', tab3 + 1);
    // Needs three tabs and a CR after the third; anything after the CR is ignored.
    if (cr == npos)
        return NowPlayingVerdict::Drop;
    fields.m_strDescription = Trim(text.substr(0, tab1));
    fields.m_strArtist = Trim(text.substr(tab1 + 1, tab2 - tab1 - 1));
    fields.m_strAlbum = Trim(text.substr(tab2 + 1, tab3 - tab2 - 1));
    fields.m_strLengthInSeconds = Trim(text.substr(tab3 + 1, cr - tab3 - 1));
    return NowPlayingVerdict::Keep;
}

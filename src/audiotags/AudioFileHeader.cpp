/*
 * Reads and writes the playout metadata of one media file. ReadHeader resets every field and waits
 * briefly for the file to appear. It then takes the side-file route for compressed media, or the
 * WAV route otherwise, and DecodeTagValues turns the tag strings into times, fades, dates and hour
 * flags. WriteHeader first packs the hour flags into DayParts, then hands off to the same two
 * routes. Through its member pointers, the kTagFields table drives the reset, the tag block, its
 * parsing and the side file, so all of them share one field order.
 */
#include "audiotags/AudioFileHeader.h"

#include "audiotags/MediaTypes.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>

namespace {

// The block opens and closes with these marks on lines of their own. "<BR>" stands for a line
// break inside a value, because a block line ends at CR.
constexpr std::string_view kBlockBegin = "ZOLTBEGN";
constexpr std::string_view kBlockEnd = "ZOLTENDL";
constexpr std::string_view kLineBreakMark = "<BR>";
// The intro and outro times are read from no more of their text than this.
constexpr std::size_t kSecondsTextChars = 69;
// A file that is still arriving gets this many looks, a millisecond apart.
constexpr int kFileWaitTries = 30;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "12.34" is 12340 ms: whole seconds, then tenths and hundredths; further digits and anything
// after the number are ignored.
std::int64_t SecondsTextToMs(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kSecondsTextChars));
    // The cap keeps seconds * 10 + digit and seconds * 1000 + 990 inside int64; a longer run of
    // digits just stays at the cap.
    constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000 - 1;
    std::size_t pos = 0;
    std::int64_t seconds = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos)
        seconds = std::min(seconds * 10 + (text[pos] - '0'), kMaxSeconds);
    std::int64_t ms = seconds * 1000;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // The first fractional digit counts 100 ms and the second 10 ms, then the loop stops. So
        // "7.5" gives 7500 and ".25" gives 250, while text with no leading digit or point gives 0.
        for (int scale = 100; scale >= 10 && pos < text.size() && IsDigit(text[pos]); scale /= 10, ++pos)
            ms += (text[pos] - '0') * scale;
    }
    return ms;
}

// An empty or unknown fade text gives 0, the same as "NONE".
int FadeCode(const std::string& word) {
    static const struct {
        const char* word;
        int code;
    } kFades[] = {
        {"NONE", 0},     {"FADE", 1},       {"FADE UP", 1},
        {"FADE DOWN", 1}, {"TALKOVER", 2},  {"TALK OVER previous cart", 2},
        {"TALK OVER next cart", 2},         {"EOM", 3},
        {"End Of Music", 3},
    };
    for (const auto& fade : kFades)
        if (platform::EqualsNoCase(word, fade.word))
            return fade.code;
    return 0;
}

std::time_t DecodeDate(const std::string& text, int mode) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    ParseDateTimeText(text, month, day, year, hour, minute, second, mode, ':');
    ClampDateTimeFields(&year, &month, &day, &hour, &minute, &second);
    return platform::MakeLocalTime(year, month, day, hour, minute, second);
}

// Every CR LF, then every other CR or LF, as "<BR>": a value stays on its tag line.
std::string EscapeLineBreaks(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            out += kLineBreakMark;
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The first place the key stands at the start of the text or of a line.
std::size_t FindKeyAtLineStart(std::string_view text, std::string_view key) {
    // Each occurrence is tried in turn, so a key first seen inside another value is passed over.
    // In "ZOLTDESC:x ZOLTOUTC:y\r\nZOLTOUTC:z", ZOLTOUTC: is found on the second line.
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
            return at;
    }
    return std::string_view::npos;
}

} // namespace

tagWaveFormat tagWaveFormat::Default() {
    tagWaveFormat format;
    format.wFormatTag = kFormatPcm;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 88200;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

// The table size must match the 22 string fields listed here.
const std::array<CAudioFileHeader::TagField, 22> CAudioFileHeader::kTagFields = {{
    {&CAudioFileHeader::m_strDescription, "ZOLTDESC:", "Description"},
    {&CAudioFileHeader::m_strOutCue, "ZOLTOUTC:", "OutCue"},
    {&CAudioFileHeader::m_strLastPlayed, "ZOLTLPLD:", "LastPlayed"},
    {&CAudioFileHeader::m_strTimesPlayed, "ZOLTTPLD:", "TimesPlayed"},
    {&CAudioFileHeader::m_strSavedBy, "ZOLTSAVD:", "SavedBy"},
    {&CAudioFileHeader::m_strCategory, "ZOLTCATG:", "Category"},
    {&CAudioFileHeader::m_strStatus, "ZOLTSTAT:", "Status"},
    {&CAudioFileHeader::m_strArtist, "ZOLTARST:", "Artist"},
    {&CAudioFileHeader::m_strStartDate, "ZOLTSTRT:", "StartDate"},
    {&CAudioFileHeader::m_strStopDate, "ZOLTSTOP:", "StopDate"},
    {&CAudioFileHeader::m_strIntroTime, "ZOLTINTM:", "IntroTime"},
    {&CAudioFileHeader::m_strOutroTime, "ZOLTOTTM:", "OutroTime"},
    {&CAudioFileHeader::m_strIntroFade, "ZOLTINFD:", "IntroFade"},
    {&CAudioFileHeader::m_strOutroFade, "ZOLTOTFD:", "OutroFade"},
    {&CAudioFileHeader::m_strCDat, "ZOLTCDAT:", "CDat"},
    {&CAudioFileHeader::m_strMDat, "ZOLTMDAT:", "MDat"},
    {&CAudioFileHeader::m_strDayParts, "ZOLTDAYP:", "DayParts"},
    {&CAudioFileHeader::m_strISCII, "ZOLTISCI:", "ISCII"},
    {&CAudioFileHeader::m_strTag1, "ZOLTTAG1:", "Tag1"},
    {&CAudioFileHeader::m_strAlbum, "ZOLTALBM:", "Album"},
    {&CAudioFileHeader::m_strYear, "ZOLTYEAR:", "Year"},
    {&CAudioFileHeader::m_strISRC, "ZOLTISRC:", "ISRC"},
}};

CAudioFileHeader::CAudioFileHeader(platform::IDialogView* view)
    : m_pFormat(std::make_unique<tagWaveFormat>(tagWaveFormat::Default())), m_pView(view) {
    m_HourFlags.fill(1);
}

CAudioFileHeader::~CAudioFileHeader() = default;

int CAudioFileHeader::SaturatedInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Rounds half up: 1499 ms gives 1 and 1500 ms gives 2. The guarded add saturates near the int64
// limit instead of wrapping.
int CAudioFileHeader::RoundedSeconds(std::int64_t ms) {
    std::int64_t rounded;
    if (__builtin_add_overflow(ms, 500, &rounded))
        rounded = std::numeric_limits<std::int64_t>::max();
    return SaturatedInt(rounded / 1000);
}

// m_tFileTime is not cleared here, so it keeps its earlier value until a later stat succeeds.
void CAudioFileHeader::Reset() {
    m_strPath.clear();
    for (const auto& field : kTagFields)
        (this->*field.member).clear();
    m_strFileDateAtIngest.clear();
    m_strFileSizeAtIngest.clear();
    m_strQuillmereFileID.clear();
    m_strQuillmereStatus.clear();
    m_nIntroMs = m_nOutroMs = 0;
    m_nIntroFade = m_nOutroFade = 0;
    m_nLengthSeconds = 0;
    m_nLengthMs = 0;
    m_nLengthSamples = 0;
    m_nSampleRate = 44100;
    m_nFrameRateX1000 = 29970;
    // What the side-file route compares with when a side file gives no ingest values.
    m_tFileDateAtIngest = platform::MakeLocalTime(2000, 1, 1, 0, 0, 0);
    m_nFileSizeAtIngest = 0;
    m_tStartDate = platform::MakeLocalTime(2000, 1, 1, 0, 0, 0);
    m_tStopDate = platform::MakeLocalTime(2036, 1, 1, 0, 0, 0);
    m_Segments.fill(tagAudioSegment{});
    m_HourFlags.fill(1);
}

// Lines end in CR LF because ExtractTagValue reads a value up to the next CR. The escaping keeps a
// value from spilling onto a line that could start with another key.
std::string CAudioFileHeader::BuildTagBlock() const {
    std::string block(kBlockBegin);
    block += "\r\n";
    for (const auto& field : kTagFields) {
        block += field.tagKey;
        block += EscapeLineBreaks(this->*field.member);
        block += "\r\n";
    }
    block += kBlockEnd;
    block += "\r\n";
    return block;
}

std::string CAudioFileHeader::ExtractTagValue(std::string_view text, std::string_view key) {
    const std::size_t at = FindKeyAtLineStart(text, key);
    if (at == std::string_view::npos)
        return std::string();
    const std::size_t start = at + key.size();
    // A value needs a CR after it, so a key on the text's last, unterminated line reads as empty.
    const std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos)
        return std::string();
    std::string value = Trimmed(std::string(text.substr(start, end - start)));
    // Each 4-character "<BR>" becomes a 2-character CR LF, so the search resumes just past the
    // inserted pair: "a<BR>b" reads back as "a\r\nb".
    for (std::size_t mark = value.find(kLineBreakMark); mark != std::string::npos;
         mark = value.find(kLineBreakMark, mark + 2))
        value.replace(mark, kLineBreakMark.size(), "\r\n");
    return value;
}

void CAudioFileHeader::ApplyTagText(std::string_view icmtText) {
    // Everything from the first NUL onward is dropped, such as a terminator or chunk padding.
    icmtText = icmtText.substr(0, icmtText.find('\0'));
    // Other systems write "ZOLTBEGN:"; ours is "ZOLTBEGN" and a line end.
    const std::size_t begin = FindKeyAtLineStart(icmtText, "ZOLTBEGN:");
    // If "ZOLTBEGN:" starts a line, reading starts after its 9 characters. Otherwise the first 8
    // characters, the length of our own begin mark, are skipped, or the whole text if it is
    // shorter.
    const std::size_t start = begin != std::string_view::npos ? begin + 9 : std::min(icmtText.size(), kBlockBegin.size());
    const std::string_view tagText = icmtText.substr(start);
    // Every field is overwritten, so a field missing from the block becomes empty.
    for (const auto& field : kTagFields)
        this->*field.member = ExtractTagValue(tagText, field.tagKey);
}

// Packs 168 flags into 42 characters, four hours each. Bit j of character k is the low bit of hour
// 4k+j, added to '@'. For example, flags 1,0,1,1 give 13, so the character is 'M'; all four set
// give 'O'.
void CAudioFileHeader::EncodeDayParts() {
    m_strDayParts.assign(kDayPartsLength, '@');
    for (std::size_t k = 0; k < kDayPartsLength; ++k) {
        int bits = 0;
        for (int j = 0; j < 4; ++j)
            bits |= (m_HourFlags[4 * k + static_cast<std::size_t>(j)] & 1) << j;
        m_strDayParts[k] = static_cast<char>('@' + bits);
    }
}

// Reverses EncodeDayParts by reading the low four bits of each character ('@' has none set). Hours
// beyond the characters present stay at 1, so an empty DayParts leaves all 168 at 1.
void CAudioFileHeader::DecodeHourFlags() {
    m_HourFlags.fill(1);
    const std::size_t groups = std::min(m_strDayParts.size(), kDayPartsLength);
    for (std::size_t k = 0; k < groups; ++k) {
        const auto c = static_cast<unsigned char>(m_strDayParts[k]);
        for (std::size_t j = 0; j < 4; ++j)
            m_HourFlags[4 * k + j] = static_cast<std::uint8_t>((c >> j) & 1);
    }
}

// Relies on m_nLengthMs already being set by a read route. Intro and outro are capped at the
// length, and the length in seconds is derived from it.
void CAudioFileHeader::DecodeTagValues() {
    m_nIntroMs = SaturatedInt(std::min(SecondsTextToMs(m_strIntroTime), m_nLengthMs));
    m_nOutroMs = SaturatedInt(std::min(SecondsTextToMs(m_strOutroTime), m_nLengthMs));
    m_nIntroFade = FadeCode(m_strIntroFade);
    m_nOutroFade = FadeCode(m_strOutroFade);
    m_tStartDate = DecodeDate(m_strStartDate, kFillRangeStart);
    m_tStopDate = DecodeDate(m_strStopDate, kFillRangeEnd);
    DecodeHourFlags();
    m_nLengthSeconds = RoundedSeconds(m_nLengthMs);
    m_tFileDateAtIngest = DecodeDate(m_strFileDateAtIngest, kFillRangeStart);
    m_nFileSizeAtIngest = platform::ParseLeadingInt64(m_strFileSizeAtIngest);
}

bool CAudioFileHeader::ReadHeader(const std::string& path, bool /*flag*/) {
    Reset();
    const std::string nativePath = platform::ToNativePath(path);
    // A file that is still being moved in may show up a moment late.
    std::optional<platform::FileInfo> media;
    // If the file never appears, the size and time used below are 0.
    for (int attempt = 1; attempt <= kFileWaitTries; ++attempt) {
        media = platform::StatPath(nativePath);
        if (media || attempt == kFileWaitTries)
            break;
        platform::Clock().SleepMs(1);
    }
    const std::int64_t mediaSize = media ? media->size : 0;
    const std::time_t mediaTime = media ? media->modified : 0;

    m_strPath = path;
    bool ok = true;
    bool sidecarFound = false;
    // The side-file route leaves ok true whether or not a side file exists; only the WAV route can
    // fail the read.
    if (IsCompressedMediaExtension(MediaExtensionOf(path)))
        sidecarFound = ReadSidecarRoute(mediaSize, mediaTime);
    else
        ok = ReadWave();

    DecodeTagValues();
    // A video changed since its ingest has no known length.
    static const char* const kVideo[] = {"mpg", "avi", "mp4", "mov", "mxf"};
    // The last three characters, compared ignoring case, pick out video, so "clip.MP4" counts.
    const std::string last3 = path.size() >= 3 ? path.substr(path.size() - 3) : std::string();
    const bool video =
        std::any_of(std::begin(kVideo), std::end(kVideo), [&](const char* e) { return platform::EqualsNoCase(last3, e); });
    // FileTimeMatches tolerates hour and half-hour shifts and treats a missing file as a match.
    if (video && (m_nFileSizeAtIngest != mediaSize || !FileTimeMatches(path, m_tFileDateAtIngest, false))) {
        m_nLengthMs = 0;
        m_nLengthSeconds = 0;
    }

    m_File.Close();
    // The side file's time is recorded when one was found; otherwise the media file's time is
    // used.
    const std::string timed = sidecarFound ? platform::ToNativePath(SidecarPathFor(path)) : nativePath;
    if (const auto info = platform::StatPath(timed))
        m_tFileTime = info->modified;
    return ok;
}

bool CAudioFileHeader::WriteHeader(const std::string& path, bool bShowMessages) {
    // DayParts is packed first so that both routes write it from the current hour flags. For
    // compressed media, only the side file is written and timed.
    EncodeDayParts();
    bool ok;
    std::string written = path;
    if (IsCompressedMediaExtension(MediaExtensionOf(path))) {
        written = SidecarPathFor(path);
        ok = WriteSidecarFile(written);
    } else {
        ok = WriteWave(path, bShowMessages);
    }
    if (const auto info = platform::StatPath(platform::ToNativePath(written)))
        m_tFileTime = info->modified;
    return ok;
}

// The side-file routes of CAudioFileHeader: key=value lines in a ".mtx" file beside media that
// cannot hold the tag block themselves.
#include "audiotags/AudioFileHeader.h"

#include "audiotags/MediaTypes.h"
#include "foundation/FileString.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Shared folders: playout systems read the side file, and a planted link is never followed.
constexpr unsigned kSidecarWriteFlags = CFileString::modeWrite | CFileString::modeCreate | CFileString::shareExclusive |
                                        CFileString::modeNoFollow | CFileString::modeCreateShared;

// A value goes up to its first line break: what follows could only pose as a line of its own.
std::string_view FirstLine(const std::string& value) {
    // Example: "one\r\ntwo" gives "one". A value with no line break is kept whole.
    return std::string_view(value).substr(0, value.find_first_of("\r\n"));
}

// A segment key is one of these prefixes followed by a two-character segment number, so
// "SegmentName07" is segment 7's name.
struct SegmentKey {
    std::string_view prefix;
    enum Kind { Name, StartMs, EndMs, FirstFrame, LastFrame } kind;
};
constexpr SegmentKey kSegmentKeys[] = {
    {"SegmentName", SegmentKey::Name},
    {"SegmentStartInMS", SegmentKey::StartMs},
    {"SegmentEndInMS", SegmentKey::EndMs},
    {"SegmentFirstFrame", SegmentKey::FirstFrame},
    {"SegmentLastFrame", SegmentKey::LastFrame},
};

} // namespace

// Builds the whole file as key=value lines ending in LF and writes it in one call. DayParts is
// packed from the hour flags, and the ingest date text is rebuilt from m_tFileDateAtIngest, so
// both follow the numeric fields.
void CAudioFileHeader::WriteSidecar(CFileString& file) {
    EncodeDayParts();
    m_strFileDateAtIngest = FormatDateTimeMDY(m_tFileDateAtIngest);
    std::string text;
    auto line = [&](std::string_view key, std::string_view value) {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    };
    for (const auto& field : kTagFields)
        line(field.sidecarKey, field.member == &CAudioFileHeader::m_strSavedBy ? std::string_view() : FirstLine(this->*field.member));
    line("LengthInMS", std::to_string(SaturatedInt(m_nLengthMs)));
    line("LengthInSamples", std::to_string(m_nLengthSamples));
    line("FileDateAtIngest", m_strFileDateAtIngest);
    line("FileSizeAtIngest", std::to_string(m_nFileSizeAtIngest));
    line("QuillmereFileID", FirstLine(m_strQuillmereFileID));
    line("QuillmereStatus", FirstLine(m_strQuillmereStatus));
    line("FrameRateX1000", std::to_string(m_nFrameRateX1000));
    line("SampleRate", std::to_string(m_nSampleRate));
    char key[32];
    for (int i = 0; i < kSegments; ++i) {
        const tagAudioSegment& segment = m_Segments[static_cast<std::size_t>(i)];
        // A segment's frame numbers are written only when the matching millisecond value is
        // non-zero. Segments are stored only as frame keys, and ReadSidecar turns them back into
        // milliseconds.
        if (!segment.strName.empty()) {
            std::snprintf(key, sizeof key, "SegmentName%02d", i);
            line(key, FirstLine(segment.strName));
        }
        if (segment.nStartMs != 0) {
            std::snprintf(key, sizeof key, "SegmentFirstFrame%02d", i);
            line(key, std::to_string(segment.nFirstFrame));
        }
        if (segment.nEndMs != 0) {
            std::snprintf(key, sizeof key, "SegmentLastFrame%02d", i);
            line(key, std::to_string(segment.nLastFrame));
        }
    }
    file.WriteString(text);
}

void CAudioFileHeader::ReadSidecar(CFileString& file) {
    // The rate is frames per 1000 seconds, so these lambdas map milliseconds to frames and back.
    // They read the rate at call time, so a FrameRateX1000 line later in the file does not change
    // segments already read.
    auto framesOf = [&](std::int64_t ms) { return SaturatedInt(MicrosecondsToSamples(ms, m_nFrameRateX1000)); };
    auto msOf = [&](std::int64_t frames) { return SamplesToMicroseconds(frames, m_nFrameRateX1000); };
    bool sawMs = false;
    bool sawSamples = false;
    std::string text;
    // Whole lines: a long value's tail must not read as a line of its own.
    while (file.ReadWholeLine(text)) {
        const std::size_t equals = text.find('=');
        // The key is the text before the first '=', and only if that text is non-empty. A line
        // with no '=', or one that starts with '=', becomes a whole-line key with an empty value,
        // so a bare "MtxEnd" still ends the read.
        const bool split = equals != std::string::npos && equals >= 1;
        const std::string key = split ? text.substr(0, equals) : text;
        const std::string value = split ? text.substr(equals + 1) : std::string();

        // Tag keys match exactly, case included, and values are stored untrimmed. If a key
        // repeats, its last value wins.
        const auto field = std::find_if(kTagFields.begin(), kTagFields.end(),
                                        [&](const TagField& f) { return key == f.sidecarKey; });
        if (field != kTagFields.end()) {
            this->*field->member = value;
        } else if (key == "LengthInSamples") {
            m_nLengthSamples = platform::ParseLeadingInt(value);
            sawSamples = true;
        } else if (key == "LengthInMS") {
            m_nLengthMs = platform::ParseLeadingInt64(value);
            sawMs = true;
        } else if (key == "FileDateAtIngest") {
            m_strFileDateAtIngest = value;
            int month = 1, day = 1, year = 1970, hour = 0, minute = 0, second = 0;
            ParseDateTimeText(value, month, day, year, hour, minute, second, kFillKeepOutput, ':');
            m_tFileDateAtIngest = platform::MakeLocalTime(year, month, day, hour, minute, second);
        } else if (key == "FileSizeAtIngest") {
            m_strFileSizeAtIngest = value;
            m_nFileSizeAtIngest = platform::ParseLeadingInt64(value);
        } else if (key == "QuillmereFileID") {
            m_strQuillmereFileID = value;
        } else if (key == "QuillmereStatus") {
            m_strQuillmereStatus = value;
        } else if (key == "MtxEnd") {
            break;
        } else if (key == "FrameRateX1000") {
            m_nFrameRateX1000 = platform::ParseLeadingInt(value);
        } else if (key == "SampleRate") {
            m_nSampleRate = platform::ParseLeadingInt(value);
        } else {
            for (const SegmentKey& segmentKey : kSegmentKeys) {
                if (key.compare(0, segmentKey.prefix.size(), segmentKey.prefix) != 0)
                    continue;
                const int number = platform::ParseLeadingInt(std::string_view(key).substr(segmentKey.prefix.size(), 2));
                // A number outside 0 to 99 drops the line.
                if (number < 0 || number >= kSegments)
                    break;
                tagAudioSegment& segment = m_Segments[static_cast<std::size_t>(number)];
                switch (segmentKey.kind) {
                case SegmentKey::Name: segment.strName = value; break;
                case SegmentKey::StartMs:
                    segment.nStartMs = platform::ParseLeadingInt64(value);
                    segment.nFirstFrame = framesOf(segment.nStartMs);
                    break;
                case SegmentKey::EndMs:
                    segment.nEndMs = platform::ParseLeadingInt64(value);
                    segment.nLastFrame = framesOf(segment.nEndMs);
                    break;
                case SegmentKey::FirstFrame:
                    segment.nFirstFrame = platform::ParseLeadingInt(value);
                    segment.nStartMs = msOf(segment.nFirstFrame);
                    break;
                case SegmentKey::LastFrame:
                    segment.nLastFrame = platform::ParseLeadingInt(value);
                    segment.nEndMs = msOf(segment.nLastFrame);
                    break;
                }
                // Only the first matching prefix is used. A key that matches no prefix is ignored.
                break;
            }
        }
    }
    // When only one length is given, the other is derived: LengthInMS=100000 at 29970 gives 2997
    // frames. When both are given, each keeps its own value; when neither is, both lengths and the
    // seconds stay as they were.
    if (sawMs && !sawSamples)
        m_nLengthSamples = framesOf(m_nLengthMs);
    else if (sawSamples && !sawMs)
        m_nLengthMs = msOf(m_nLengthSamples);
    if (sawMs || sawSamples)
        m_nLengthSeconds = RoundedSeconds(m_nLengthMs);

    // Segment 0 is always rewritten to span the whole length, whatever the file said.
    tagAudioSegment& whole = m_Segments[0];
    whole.strName = "Entire File";
    whole.nStartMs = 0;
    whole.nFirstFrame = 0;
    whole.nEndMs = m_nLengthMs;
    whole.nLastFrame = framesOf(m_nLengthMs);
}

bool CAudioFileHeader::ReadSidecarRoute(std::int64_t mediaSize, std::time_t mediaTime) {
    const std::string sidecarPath = SidecarPathFor(m_strPath);
    // found is checked apart from the open, so it can be true even when the open fails. In that
    // case the fields stay as Reset left them.
    const bool found = platform::PathExists(platform::ToNativePath(sidecarPath));
    CFileString sidecar;
    if (sidecar.Open(sidecarPath, CFileString::modeRead | CFileString::shareDenyNone)) {
        ReadSidecar(sidecar);
        sidecar.Close();
    }
    // The refresh below writes the DayParts from the hour flags: they must hold what was read.
    DecodeHourFlags();
    // Only audio extensions are refreshed. The side file is rewritten when the stored ingest time
    // or size differs exactly from the media's, or when the sample rate is 0. With no side file,
    // the ingest values are Reset's 2000 date and size 0, so a side file gets written unless the
    // media matches those.
    if (IsAudioFileExtension(MediaExtensionOf(m_strPath)) &&
        (m_tFileDateAtIngest != mediaTime || m_nFileSizeAtIngest != mediaSize || m_nSampleRate == 0)) {
        // Only the numeric ingest date is set here, because WriteSidecar rebuilds its text.
        m_tFileDateAtIngest = mediaTime;
        m_nFileSizeAtIngest = mediaSize;
        m_strFileSizeAtIngest = std::to_string(mediaSize);
        CFileString out;
        if (out.Open(sidecarPath, kSidecarWriteFlags)) {
            WriteSidecar(out);
            out.Close();
        }
    }
    return found;
}

// Returns false when the open fails; otherwise the result is the file's error state after closing.
bool CAudioFileHeader::WriteSidecarFile(const std::string& sidecarPath) {
    CFileString out;
    if (!out.Open(sidecarPath, kSidecarWriteFlags))
        return false;
    WriteSidecar(out);
    out.Close();
    return !out.HadError();
}

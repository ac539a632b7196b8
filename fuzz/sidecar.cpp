// The ".mtx" side file reader on any file: segment 0 is always the whole file, and what was read,
// written out as a side file again, reads back the same.
#include "FuzzSupport.h"

#include "audiotags/AudioFileHeader.h"
#include "foundation/FileString.h"

#include <algorithm>
#include <climits>

namespace {

// Opens the file for shared reading and fails the check if it cannot open. It reads the side file
// into the header and closes the file before the tag values are decoded.
void ReadFrom(const std::string& path, CAudioFileHeader& header) {
    CFileString file;
    FUZZ_CHECK(file.Open(path, CFileString::modeRead | CFileString::shareDenyNone));
    header.ReadSidecar(file);
    file.Close();
    // As the read route does before anything is written from it.
    header.DecodeTagValues();
}

// The text before the first CR or LF, or the whole value when it has neither; "a\r\nb" gives "a".
std::string FirstLine(const std::string& value) { return value.substr(0, value.find_first_of("\r\n")); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFolder() + "cart.mtx";
    const std::string copyPath = fuzz::ScratchFolder() + "copy.mtx";
    fuzz::WriteWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));

    CAudioFileHeader first;
    ReadFrom(path, first);
    // Segment 0 must name the whole file and run from 0 to the header's length.
    const tagAudioSegment& whole = first.m_Segments[0];
    FUZZ_CHECK(whole.strName == "Entire File");
    FUZZ_CHECK(whole.nStartMs == 0 && whole.nFirstFrame == 0 && whole.nEndMs == first.m_nLengthMs);

    {
        CFileString out;
        // The copy is closed, and its close checked, before it is read back, so the reader sees
        // every written byte.
        FUZZ_CHECK(out.Open(copyPath, CFileString::modeWrite | CFileString::modeCreate));
        first.WriteSidecar(out);
        FUZZ_CHECK(out.Close());
    }
    CAudioFileHeader again;
    ReadFrom(copyPath, again);
    // Each tag field reads back as the first line of what was read; m_strSavedBy alone reads back
    // empty.
    for (const auto& field : CAudioFileHeader::kTagFields) {
        const std::string expected =
            field.member == &CAudioFileHeader::m_strSavedBy ? std::string() : FirstLine(first.*field.member);
        FUZZ_CHECK(again.*field.member == expected);
    }
    // The length comes back clamped to int: 3000000000 ms reads back as 2147483647.
    FUZZ_CHECK(again.m_nLengthMs == std::clamp<std::int64_t>(first.m_nLengthMs, INT_MIN, INT_MAX));
    FUZZ_CHECK(again.m_nLengthSamples == first.m_nLengthSamples);
    FUZZ_CHECK(again.m_strFileDateAtIngest == first.m_strFileDateAtIngest);
    FUZZ_CHECK(again.m_nFileSizeAtIngest == first.m_nFileSizeAtIngest);
    FUZZ_CHECK(again.m_strQuillmereFileID == FirstLine(first.m_strQuillmereFileID));
    FUZZ_CHECK(again.m_strQuillmereStatus == FirstLine(first.m_strQuillmereStatus));
    FUZZ_CHECK(again.m_nFrameRateX1000 == first.m_nFrameRateX1000);
    FUZZ_CHECK(again.m_nSampleRate == first.m_nSampleRate);
    for (int i = 1; i < CAudioFileHeader::kSegments; ++i) {
        const tagAudioSegment& was = first.m_Segments[static_cast<std::size_t>(i)];
        const tagAudioSegment& is = again.m_Segments[static_cast<std::size_t>(i)];
        FUZZ_CHECK(is.strName == FirstLine(was.strName));
        // A frame number survives only beside a non-zero time: a start of 0 ms reads back as first
        // frame 0.
        FUZZ_CHECK(is.nFirstFrame == (was.nStartMs != 0 ? was.nFirstFrame : 0));
        FUZZ_CHECK(is.nLastFrame == (was.nEndMs != 0 ? was.nLastFrame : 0));
    }
    return 0;
}

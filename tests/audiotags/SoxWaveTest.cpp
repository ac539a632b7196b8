// WAV files made by sox stay valid for sox after a tag write.
#include "audiotags/AudioFileHeader.h"

#include "support/RunCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::RunCommand;

struct SoxCase {
    const char* options;   // format options of the file sox makes
    const char* duration;  // synth length
    // Length in whole milliseconds: 1001 samples at 8000 a second are 125.125 ms, read as 125.
    std::int64_t lengthMs;
};

// Needs sox and soxi on the path. Each case makes a fresh file at the same path, replacing the
// previous case's file.
TEST(SoxWaveTest, TaggedFileKeepsItsDurationForSoxi) {
    const SoxCase cases[] = {
        {"-r 44100 -c 2 -b 16", "1.5", 1500},
        {"-r 8000 -c 1 -b 8", "0.125125", 125},  // 1001 samples: an odd number of bytes of audio
        {"-r 48000 -c 1 -b 24", "0.100021", 100},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string path = dir / "sox.wav";
        std::string output;
        ASSERT_TRUE(RunCommand(std::string("sox -n ") + c.options + " " + path + " synth " + c.duration + " sine 440", output))
            << output;
        std::string before;
        // soxi -D prints the duration in seconds; the text before and after the tag write must be
        // identical.
        ASSERT_TRUE(RunCommand("soxi -D " + path, before)) << before;

        CAudioFileHeader header;
        ASSERT_TRUE(header.ReadHeader(path, false));
        EXPECT_EQ(header.m_nLengthMs, c.lengthMs);
        header.m_strDescription = "Council vote";
        header.m_strArtist = "Dana Reyes";
        ASSERT_TRUE(header.WriteHeader(path, false));

        std::string after;
        ASSERT_TRUE(RunCommand("soxi -D " + path, after)) << after;
        EXPECT_EQ(after, before);
        // sox reads the whole file here; any WARN in its output means it objected to the rewritten
        // file.
        ASSERT_TRUE(RunCommand("sox " + path + " -n stat", output)) << output;
        EXPECT_EQ(output.find("WARN"), std::string::npos) << output;

        // A fresh object shows that the tags and the length come from the file itself.
        CAudioFileHeader reread;
        ASSERT_TRUE(reread.ReadHeader(path, false));
        EXPECT_EQ(reread.m_strDescription, "Council vote");
        EXPECT_EQ(reread.m_strArtist, "Dana Reyes");
        EXPECT_EQ(reread.m_nLengthMs, c.lengthMs);
    }
}

} // namespace

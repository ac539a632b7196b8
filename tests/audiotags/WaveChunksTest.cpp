/*
 * Tests how ReadHeader and WriteHeader treat the RIFF WAVE container. The tag chunk is a "LIST" of
 * form "INFO" holding one "ICMT" text. The tests check where that chunk goes, how the RIFF size,
 * the data size and padding change, and what happens to other chunks. They also check how the
 * length follows from the fmt chunk, which broken files read false, and what a failed write leaves
 * behind. Files are built byte by byte with the wavebytes helpers, so each expected result is
 * exact bytes, and BlockFor rebuilds the block that Write puts in. ScopedFileFault shows that a
 * write goes to a separate copy that must read back before it replaces the original.
 */
#include "audiotags/AudioFileHeader.h"

#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "WaveBytes.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using namespace wavebytes;

// 16-bit mono at 8000 samples per second: 16000 bytes a second.
const std::string kMonoFmt = Fmt(1, 8000, 16, 2);

class WaveChunksTest : public ::testing::Test {
protected:
    // Writes the bytes under name in this test's directory and returns the full path; tests that
    // loop reuse the same name.
    std::string Make(const std::string& bytes, const std::string& name = "item.wav") {
        const std::string path = m_dir / name;
        WriteFileBytes(path, bytes);
        return path;
    }

    // The tag block a header writes with only its description set.
    static std::string BlockFor(const std::string& description) {
        CAudioFileHeader header;
        header.m_strDescription = description;
        header.EncodeDayParts();
        return header.BuildTagBlock();
    }

    static bool Write(const std::string& path, const std::string& description) {
        CAudioFileHeader header;
        header.m_strDescription = description;
        return header.WriteHeader(path, false);
    }

    TempDir m_dir;
};

// With no LIST chunk the read succeeds with empty tags; 8000 bytes at 16000 a second give 500 ms.
TEST_F(WaveChunksTest, FileWithoutListChunkReadsEmptyAndGetsTheTagChunkAfterTheData) {
    const std::string original = Riff(kMonoFmt + Chunk("data", Audio(8000)));
    const std::string path = Make(original);

    CAudioFileHeader header;
    ASSERT_TRUE(header.ReadHeader(path, false));
    EXPECT_EQ(header.m_strDescription, "");
    EXPECT_EQ(header.m_nLengthMs, 500);
    EXPECT_EQ(header.m_nSampleRate, 8000);

    header.m_strDescription = "Fire on Main";
    ASSERT_TRUE(header.WriteHeader(path, false));
    const std::string block = BlockFor("Fire on Main");
    ASSERT_EQ(block.size() % 2, 0u);  // an even block needs no zero byte
    std::string expected = original + TagChunk(block);
    expected.replace(4, 4, Le32(static_cast<std::uint32_t>(expected.size() - 8)));
    EXPECT_EQ(ReadFileBytes(path), expected);
    // The tag chunk adds its 20 header bytes ("LIST", size, "INFO", "ICMT", size) plus the block
    // to the RIFF size at offset 4.
    EXPECT_EQ(ReadLe32(ReadFileBytes(path), 4), ReadLe32(original, 4) + 20 + block.size());

    CAudioFileHeader reread;
    ASSERT_TRUE(reread.ReadHeader(path, false));
    EXPECT_EQ(reread.m_strDescription, "Fire on Main");
    EXPECT_EQ(reread.m_nLengthMs, 500);
}

// Rewriting replaces the earlier tag chunk instead of adding another, and a shorter block leaves
// no bytes of the longer one behind.
TEST_F(WaveChunksTest, WritingTwiceGivesTheSameFileAsWritingOnce) {
    const std::string original = Riff(kMonoFmt + Chunk("data", Audio(800)));
    const std::string once = Make(original, "once.wav");
    const std::string twice = Make(original, "twice.wav");
    ASSERT_TRUE(Write(once, "Second"));
    ASSERT_TRUE(Write(twice, "A much longer first description than the second one"));
    ASSERT_TRUE(Write(twice, "Second"));
    EXPECT_EQ(ReadFileBytes(twice), ReadFileBytes(once));
}

// The old tag chunk is dropped and the new one goes right after the data. The other chunks that
// followed the data come after it in their order, and chunks before the data stay where they were.
TEST_F(WaveChunksTest, ChunksAfterTheDataFollowTheNewTagAndChunksBeforeItStay) {
    const std::string bext = Chunk("bext", std::string(602, 'b'));
    const std::string cue = Chunk("cue ", Le32(1) + std::string(24, 'c'));
    const std::string oldTag = TagChunk(BlockFor("Stale!"));  // blocks of even length
    const std::string junk = Chunk("JUNK", std::string(10, 'j'));
    const std::string head = kMonoFmt + bext + Chunk("data", Audio(1600));
    const std::string path = Make(Riff(head + cue + oldTag + junk));

    ASSERT_TRUE(Write(path, "Fresh!"));
    std::string expected = Riff(head + TagChunk(BlockFor("Fresh!")) + cue + junk);
    EXPECT_EQ(ReadFileBytes(path), expected);

    CAudioFileHeader reread;
    ASSERT_TRUE(reread.ReadHeader(path, false));
    EXPECT_EQ(reread.m_strDescription, "Fresh!");
    EXPECT_EQ(reread.m_nLengthMs, 100);
}

struct PaddingCase {
    std::uint16_t channels, bits, align;
    std::size_t dataSize;
    std::size_t padding;     // zero bytes between the audio and the tag chunk
    std::size_t blockExtra;  // zero byte that makes the block even
};

// The zero bytes after the audio depend on the block alignment. Five bytes at alignment 3 get 3 to
// reach 8, six at alignment 6 get 2, five at alignment 2 get 1, and alignment 1 gets none. The odd
// block gets one zero byte inside the ICMT payload, counted in its size, except in the alignment-1
// case.
TEST_F(WaveChunksTest, OddDataSizesArePaddedByTheBlockAlignment) {
    const PaddingCase cases[] = {
        {1, 24, 3, 5, 3, 1},  // one byte, then two to reach a multiple of four
        {2, 24, 6, 6, 2, 1},
        {1, 16, 2, 5, 1, 1},
        {1, 8, 1, 5, 0, 0},   // no padding at all with an alignment of 1
        {2, 16, 4, 8, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align << " size " << c.dataSize);
        const std::string description = "Odd";  // a block of odd length
        std::string block = BlockFor(description);
        ASSERT_EQ(block.size() % 2, 1u);
        const std::string original = Riff(Fmt(c.channels, 8000, c.bits, c.align) + Chunk("data", Audio(c.dataSize)));
        const std::string path = Make(original);
        ASSERT_TRUE(Write(path, description));

        const std::string bytes = ReadFileBytes(path);
        const std::size_t tagAt = original.size() + c.padding;
        EXPECT_EQ(bytes.substr(original.size(), c.padding), std::string(c.padding, '\0'));
        EXPECT_EQ(bytes.substr(tagAt), TagChunk(block + std::string(c.blockExtra, '\0')));
        // In every case the RIFF size equals the file length less its 8-byte header.
        EXPECT_EQ(ReadLe32(bytes, 4), bytes.size() - 8);

        CAudioFileHeader reread;
        ASSERT_TRUE(reread.ReadHeader(path, false));
        EXPECT_EQ(reread.m_strDescription, description);
    }
}

// A pad byte another writer left after 5 bytes of 8-bit audio is not kept, and the tag chunk goes
// straight after the audio. A chunk that followed the pad still comes after the tag; the loop
// checks with and without such a chunk.
TEST_F(WaveChunksTest, ChunkAfterOddDataPaddedByAnotherWriterIsKept) {
    // 8-bit mono: this system pads nothing, other writers one byte.
    const std::string fmt = Fmt(1, 8000, 8, 1);
    const std::string cue = Chunk("cue ", Le32(0));
    for (const std::string& after : {cue, std::string()}) {
        const std::string path = Make(Riff(fmt + Chunk("data", Audio(5), 1) + after));
        ASSERT_TRUE(Write(path, "Odd"));
        EXPECT_EQ(ReadFileBytes(path), Riff(fmt + Chunk("data", Audio(5)) + TagChunk(BlockFor("Odd")) + after));
    }
}

// The data size claims 1000000 bytes but only 3200 follow. The length counts those, 200 ms at
// 16000 a second. The write sets the size to 3200, so the next read finds the tag chunk after the
// audio.
TEST_F(WaveChunksTest, DataSizeBeyondTheFileCountsOnlyTheBytesPresent) {
    std::string bytes = Riff(kMonoFmt + Chunk("data", Audio(3200)));
    // The size field sits 4 bytes before the 3200 audio bytes at the end of the file.
    const std::size_t dataSizeAt = bytes.size() - 3200 - 4;
    bytes.replace(dataSizeAt, 4, Le32(1000000));
    const std::string path = Make(bytes);

    CAudioFileHeader header;
    ASSERT_TRUE(header.ReadHeader(path, false));
    EXPECT_EQ(header.m_nLengthMs, 200);

    ASSERT_TRUE(Write(path, "Cut"));
    const std::string written = ReadFileBytes(path);
    EXPECT_EQ(ReadLe32(written, dataSizeAt), 3200u);  // the tag behind it is reachable again
    CAudioFileHeader reread;
    ASSERT_TRUE(reread.ReadHeader(path, false));
    EXPECT_EQ(reread.m_nLengthMs, 200);
    EXPECT_EQ(reread.m_strDescription, "Cut");
}

TEST_F(WaveChunksTest, AudioFoundAsTheFormOfANestedChunkKeepsItsChunkHeader) {
    // "data" as the form type of a RIFF or LIST chunk is where the walk finds the audio; a size
    // claiming more than the file holds is cut to what is there in that chunk's own size field.
    struct NestedCase {
        const char* id;
        std::uint32_t claimed;  // 0: the size the chunk really has
    } const cases[] = {{"LIST", 0}, {"LIST", 1000000}, {"RIFF", 0}, {"RIFF", 1000000}};
    // The nested chunk's size becomes 1604, the form type plus 1600 audio bytes, whether it was
    // right before or claimed 1000000. The tag chunk is added after the original bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " claiming " << c.claimed);
        std::string nested = Chunk(c.id, "data" + Audio(1600));
        if (c.claimed != 0)
            nested.replace(4, 4, Le32(c.claimed));
        const std::string original = Riff(kMonoFmt + nested);
        const std::size_t sizeAt = original.size() - nested.size() + 4;  // 40: the form type is at 44
        const std::string path = Make(original);

        ASSERT_TRUE(Write(path, "Nested"));
        const std::string written = ReadFileBytes(path);
        // Bytes 4 to 8, the RIFF size, are left out because the added tag chunk changes them.
        EXPECT_EQ(written.substr(0, 4), original.substr(0, 4));
        EXPECT_EQ(written.substr(8, sizeAt - 8), original.substr(8, sizeAt - 8));
        EXPECT_EQ(ReadLe32(written, sizeAt), 1604u);
        EXPECT_TRUE(written.substr(sizeAt + 4, 4 + 1600) == original.substr(sizeAt + 4, 4 + 1600)) << "form and audio";
        EXPECT_TRUE(written.substr(original.size()) == TagChunk(BlockFor("Nested"))) << "the tag chunk";

        CAudioFileHeader reread;
        ASSERT_TRUE(reread.ReadHeader(path, false));
        EXPECT_EQ(reread.m_strDescription, "Nested");
        EXPECT_EQ(reread.m_nLengthMs, 100);
    }
}

// Reads fail with EIO on every path but the original, so the read-back of the written copy fails.
// The write must return false, keep the original's bytes and leave no other file in the directory.
// The fault lasts only inside the braces.
TEST_F(WaveChunksTest, CopyThatDoesNotReadBackIsDiscardedAndTheWriteFails) {
    const std::string original = Riff(kMonoFmt + Chunk("data", Audio(800)));
    const std::string path = Make(original);
    {
        // Only the written copy, never the original, fails to read.
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& target) {
            return op == platform::FileOp::Read && target != path ? EIO : 0;
        });
        EXPECT_FALSE(Write(path, "Unread"));
    }
    EXPECT_TRUE(ReadFileBytes(path) == original) << "the original stays as it was";
    EXPECT_EQ(platform::ListDirectory(m_dir.Path()), std::vector<std::string>{"item.wav"});
}

// The write goes through the chain latest.wav to cart.wav to store/cart.wav. The tagged bytes land
// in the final target, both links stay links, and neither folder keeps a temporary file. The first
// link is relative, so it resolves from the folder it sits in.
TEST_F(WaveChunksTest, WavePathThatIsALinkTagsTheFileItPointsTo) {
    ASSERT_TRUE(platform::MakeDirectory(m_dir / "store"));
    const std::string original = Riff(kMonoFmt + Chunk("data", Audio(800)));
    const std::string target = Make(original, "store/cart.wav");
    const std::string link = m_dir / "cart.wav";
    ASSERT_EQ(::symlink("store/cart.wav", link.c_str()), 0);
    const std::string chained = m_dir / "latest.wav";
    ASSERT_EQ(::symlink(link.c_str(), chained.c_str()), 0);

    ASSERT_TRUE(Write(chained, "Linked"));
    for (const std::string& name : {link, chained}) {
        const auto info = platform::StatName(name);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, platform::FileInfo::Kind::Link) << name;
    }
    std::string expected = original + TagChunk(BlockFor("Linked"));
    expected.replace(4, 4, Le32(static_cast<std::uint32_t>(expected.size() - 8)));
    EXPECT_TRUE(ReadFileBytes(target) == expected) << "the target holds the tagged file";
    EXPECT_EQ(platform::ListDirectory(m_dir / "store"), std::vector<std::string>{"cart.wav"});
    EXPECT_EQ(platform::ListDirectory(m_dir.Path()), (std::vector<std::string>{"cart.wav", "latest.wav", "store"}));
}

// PCM (format tag 1) takes its bytes per second from channels, bits and rate, ignoring the stored
// average: 8000 bytes at 1 x 2 x 8000 give 500 ms. Other tags use the average field: 4055 bytes at
// 4055 a second give 1000 ms, and 8000 at 4000 give 2000 even with 300 bytes past the record. Zero
// bits, a zero average, or channels and bits of 65535 give 0.
TEST_F(WaveChunksTest, LengthComesFromTheFormat) {
    struct LengthCase {
        const char* what;
        std::string fmt;
        std::size_t dataSize;
        std::int64_t lengthMs;
    } const cases[] = {
        {"16-bit stereo 44.1 kHz", Fmt(2, 44100, 16, 4), 1764000, 10000},
        {"PCM counts its own bytes per second", Fmt(1, 8000, 16, 2, 1, 1), 8000, 500},
        {"other formats take the average", Fmt(1, 8000, 4, 256, 2, 4055, std::string(32, 'x')), 4055, 1000},
        {"PCM without bits per sample", Fmt(1, 8000, 0, 2), 8000, 0},
        {"no bytes per second", Fmt(1, 8000, 4, 256, 2, 0), 8000, 0},
        {"channels and bits at their limits", Fmt(65535, 8000, 65535, 2), 8000, 0},
        {"format chunk beyond the record", Fmt(1, 8000, 4, 256, 2, 4000, std::string(300, 'x')), 8000, 2000},
    };
    for (const auto& c : cases) {
        const std::string path = Make(Riff(c.fmt + Chunk("data", Audio(c.dataSize))));
        CAudioFileHeader header;
        // A length of 0 still counts as a successful read.
        EXPECT_TRUE(header.ReadHeader(path, false)) << c.what;
        EXPECT_EQ(header.m_nLengthMs, c.lengthMs) << c.what;
    }
}

// Each file lacks a part the read needs, or holds a chunk id with a control byte. Every one reads
// false with the description left empty, as does a missing file.
TEST_F(WaveChunksTest, BrokenFilesReadFalse) {
    const std::string data = Chunk("data", Audio(100));
    struct BrokenCase {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"short header", "RIFF\x10\0\0\0WAV"},
        {"not RIFF", "RIFX" + Riff(kMonoFmt + data).substr(4)},
        {"not WAVE", "RIFF" + Le32(100) + "AVI " + kMonoFmt + data},
        {"no fmt chunk", Riff(data)},
        {"short fmt chunk", Riff(kMonoFmt.substr(0, 12))},
        {"no data chunk", Riff(kMonoFmt)},
        {"chunk id that is no chunk", Riff(kMonoFmt + Chunk(std::string("\x01xyz", 4), "12") + data)},
    };
    for (const auto& c : cases) {
        const std::string path = Make(c.bytes);
        CAudioFileHeader header;
        EXPECT_FALSE(header.ReadHeader(path, false)) << c.what;
        EXPECT_EQ(header.m_strDescription, "") << c.what;
    }
    CAudioFileHeader header;
    EXPECT_FALSE(header.ReadHeader(m_dir / "missing.wav", false));
}

// The block is also read from other layouts: a colon after the begin key, no end line, or an ICMT
// size past the file's end, which reads what is there. A block cut inside the begin key gives no
// tags. A LIST of another form ("adtl") before the tag chunk is skipped.
TEST_F(WaveChunksTest, TagTextsOfOtherFormsAreRead) {
    const std::string colonForm = "ZOLTBEGN:ZOLTDESC:From elsewhere\r\nZOLTCATG:NEWS\r\nZOLTENDL\r\n";
    // An ICMT size larger than what is there reads what is there.
    std::string oversized = TagChunk("ZOLTBEGN\r\nZOLTDESC:Cut short\r\n");
    // Offset 16 is the ICMT size, after "LIST", its size, "INFO" and "ICMT".
    oversized.replace(16, 4, Le32(5000));
    struct TagCase {
        std::string chunk;
        const char* description;
        const char* category;
    } const cases[] = {
        {TagChunk(colonForm), "From elsewhere", "NEWS"},
        {TagChunk("ZOLTBEGN\r\nZOLTDESC:No category\r\nZOLTENDL\r\n"), "No category", ""},
        {oversized, "Cut short", ""},
        {TagChunk("ZOLTBE"), "", ""},
        // a LIST of another form, then ours
        {Chunk("LIST", "adtl" + std::string(8, 'x')) + TagChunk("ZOLTBEGN\r\nZOLTDESC:Second\r\n"), "Second", ""},
    };
    for (const auto& c : cases) {
        const std::string path = Make(Riff(kMonoFmt + Chunk("data", Audio(160)) + c.chunk));
        CAudioFileHeader header;
        ASSERT_TRUE(header.ReadHeader(path, false));
        EXPECT_EQ(header.m_strDescription, c.description);
        EXPECT_EQ(header.m_strCategory, c.category);
    }
}

// WriteHeader reports a cause through the view only when its second argument is true, and a file
// of just "RIFF" fails with no message at all. Both headers share one view, so the quiet write
// must leave it empty before the loud one adds its single box. A failing write never changes the
// file's bytes here.
TEST_F(WaveChunksTest, WriteFailuresNameTheirCauseOnlyWhenAsked) {
    const std::string data = Chunk("data", Audio(100));
    struct FailCase {
        std::string bytes;
        std::string message;
    } const cases[] = {
        {"RIFF", ""},
        {"RIFX" + Riff(kMonoFmt + data).substr(4), "isn't a wave file."},
        {Riff(data), "has no fmt chunk."},
        {Riff(kMonoFmt.substr(0, 12)), "Can't read fmt chunk."},
        {Riff(kMonoFmt), "has no data chunk."},
    };
    for (const auto& c : cases) {
        const std::string path = Make(c.bytes);
        testsupport::RecordingView view;
        CAudioFileHeader quiet(&view);
        EXPECT_FALSE(quiet.WriteHeader(path, false));
        EXPECT_TRUE(view.messageBoxes.empty());
        CAudioFileHeader loud(&view);
        EXPECT_FALSE(loud.WriteHeader(path, true));
        if (c.message.empty()) {
            EXPECT_TRUE(view.messageBoxes.empty());
        } else {
            ASSERT_EQ(view.messageBoxes.size(), 1u);
            EXPECT_EQ(view.messageBoxes[0], "File " + path + "\n " + c.message);
        }
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }

    // A missing file and a read-only file both fail at opening, adding the same message once each.
    testsupport::RecordingView view;
    CAudioFileHeader header(&view);
    EXPECT_FALSE(header.WriteHeader(m_dir / "missing.wav", true));
    const std::string readOnly = Make(Riff(kMonoFmt + data), "locked.wav");
    ASSERT_TRUE(platform::SetReadOnly(readOnly, true));
    EXPECT_FALSE(header.WriteHeader(readOnly, true));
    EXPECT_EQ(view.messageBoxes, (std::vector<std::string>{"Error opening wave file.", "Error opening wave file."}));
    EXPECT_EQ(ReadFileBytes(readOnly), Riff(kMonoFmt + data));
}

// Each pass injects EIO into one kind of operation, writing, syncing or renaming, on any path but
// the original's. Every time the write fails, the original keeps its bytes, and no temporary file
// stays. The fault is scoped to its pass, so the final write succeeds, again leaving only the
// original's name in the directory.
TEST_F(WaveChunksTest, FailedWriteLeavesTheOriginalWholeAndNoTemporaryFile) {
    const std::string original = Riff(kMonoFmt + Chunk("data", Audio(200000)) + Chunk("cue ", Le32(0)));
    const std::string path = Make(original);
    for (platform::FileOp failing : {platform::FileOp::Write, platform::FileOp::Sync, platform::FileOp::Rename}) {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& target) {
            return op == failing && target != path ? EIO : 0;
        });
        EXPECT_FALSE(Write(path, "Never"));
        EXPECT_EQ(ReadFileBytes(path), original);
        EXPECT_EQ(platform::ListDirectory(m_dir.Path()), std::vector<std::string>{"item.wav"});
    }
    ASSERT_TRUE(Write(path, "Now"));
    EXPECT_EQ(platform::ListDirectory(m_dir.Path()), std::vector<std::string>{"item.wav"});
}

// The file that takes the original's place keeps its permission bits: 0640 before the write, 0640
// after.
TEST_F(WaveChunksTest, WrittenFileKeepsThePermissionBits) {
    const std::string path = Make(Riff(kMonoFmt + Chunk("data", Audio(100))));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Write(path, "Mode"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace

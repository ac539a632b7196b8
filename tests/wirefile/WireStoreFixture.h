#pragma once
// A wire store in a temporary folder: files written from hand-made bytes, a CWireFile over them,
// and the frames of a story as the capture services would hand them over.
#include "WireBytes.h"
#include "app/IndexRebuildBox.h"
#include "platform/NativePath.h"
#include "support/RecordingView.h"
#include "wirefile/WireFile.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wirebytes {

inline tagWireFrame ToFrame(const std::string& bytes) {
    tagWireFrame frame;
    std::memcpy(frame.bytes, bytes.data(), kFrame);
    return frame;
}
inline std::string FromFrame(const tagWireFrame& frame) { return std::string(reinterpret_cast<const char*>(frame.bytes), kFrame); }

// Text cut into 253-byte pieces, as many as the text needs (the store keeps at most 254).
inline std::vector<std::string> TextPieces(const std::string& text) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += 253)
        pieces.push_back(text.substr(at, 253));
    return pieces;
}

// Story text without zero bytes whose every byte tells where it stood.
inline std::string StoryText(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('A' + (i * 7 + i / 253) % 26);
    return text;
}

struct StoryFrames {
    tagWireFrame header;
    std::vector<tagWireFrame> text;
    tagWireFrame breakFrame;
};

inline StoryFrames MakeStory(std::uint16_t number, std::uint16_t headerPos, const std::string& text,
                             const std::string& slug = "Story") {
    StoryFrames story{ToFrame(HeaderFrame(number, headerPos, slug)), {}, ToFrame(BreakFrame(static_cast<std::uint16_t>(number + 1)))};
    for (const std::string& piece : TextPieces(text))
        story.text.push_back(ToFrame(TextFrame(number, piece)));
    return story;
}

class WireStoreTest : public ::testing::Test {
protected:
    std::string DataPath() const { return dir / "WIRE.DAT"; }
    std::string IndexPath() const { return dir / "WIRE.IDX"; }

    // The given frames first, then zero frames up to `total`.
    void WriteData(const std::vector<std::string>& frames, std::size_t total) const {
        std::string bytes = Joined(frames);
        bytes.resize(total * kFrame, '\0');
        testsupport::WriteFileBytes(DataPath(), bytes);
    }
    void WriteIndex(const std::vector<std::string>& entries) const {
        testsupport::WriteFileBytes(IndexPath(), Joined(entries));
    }
    // slots entries, all empty but those given.
    static std::vector<std::string> Slots(std::size_t count, std::vector<std::pair<std::size_t, std::string>> used) {
        std::vector<std::string> slots(count, EmptyEntry());
        for (auto& [slot, entry] : used)
            slots[slot] = entry;
        return slots;
    }
    std::string Data() const { return testsupport::ReadFileBytes(DataPath()); }
    std::string Index() const { return testsupport::ReadFileBytes(IndexPath()); }

    // Stories 0 (frames 0-1) and 1 (frames 2-4), the break at 5; index of 4 slots.
    void WriteSmallStore(std::size_t totalFrames = 16) const {
        WriteData({HeaderFrame(0, 0, "Zero"), TextFrame(0, "zero text"), HeaderFrame(1, 2, "One"), TextFrame(1, "one a"),
                   TextFrame(1, "one b"), BreakFrame(2)},
                  totalFrames);
        WriteIndex(Slots(4, {{3, Entry(0, 0, "Zero")}, {2, Entry(1, 2, "One")}}));
    }

    // `frames` zero frames but for story 1, a header just before a break at `breakAt`; 4 slots.
    void WriteStoreWithBreakAt(std::size_t frames, std::size_t breakAt) const {
        std::vector<std::string> data(frames, std::string(kFrame, '\0'));
        const std::size_t header = (breakAt + frames - 1) % frames;
        data[header] = HeaderFrame(1, static_cast<std::uint16_t>(header));
        data[breakAt] = BreakFrame(2);
        WriteData(data, frames);
        WriteIndex(Slots(4, {{0, Entry(1, static_cast<std::uint16_t>(header))}}));
    }

    bool OpenAndCheck(int storyCount) { return store.Open(DataPath(), true, storyCount) && store.CheckIndex(); }

    bool Append(const StoryFrames& story) { return store.AppendStory(story.header, story.text, story.breakFrame); }

    // What a rebuild of a store written as `frames` must leave: a break numbered `breakNumber` at
    // `breakAt` over what stood there, `index`, and a store that checks and goes on from the break
    // with `nextNumber`.
    void ExpectRebuilt(CWireFile& wire, const std::vector<std::string>& frames, std::size_t breakAt,
                       std::uint16_t breakNumber, const std::vector<std::string>& index, std::uint16_t nextNumber) const {
        std::string expected = Joined(frames);
        expected.replace(breakAt * kFrame, kFrame, BreakFrame(breakNumber));
        EXPECT_EQ(Data(), expected);
        EXPECT_EQ(Index(), Joined(index));
        ASSERT_TRUE(wire.CheckIndex());
        EXPECT_EQ(wire.GetNextStoryNumber(), nextNumber);
        EXPECT_EQ(wire.GetWritePos(), breakAt);
    }

    // The store on disk as the next start finds it (the store under test closed its index first):
    // it opens, checks, and goes on with this number at this frame.
    void ExpectFreshLook(std::uint16_t nextNumber, std::uint16_t writePos, bool showError = true) const {
        RecordingLog freshLog;
        CWireFile fresh(freshLog, nullptr);
        ASSERT_TRUE(fresh.Open(DataPath(), showError, 4) && fresh.CheckIndex());
        EXPECT_EQ(fresh.GetNextStoryNumber(), nextNumber);
        EXPECT_EQ(fresh.GetWritePos(), writePos);
    }

    testsupport::TempDir dir;
    // Drive C:, where a store that lost its file is backed up, in the same folder.
    struct DriveC {
        explicit DriveC(const std::string& folder) { platform::SetDriveFolder('C', folder); }
        ~DriveC() { platform::SetDriveFolder('C', ""); }
    } driveC{dir.Path()};
    RecordingLog log;
    testsupport::RecordingView view;
    // What the index checks found reaches the view as the station shows it.
    app::IndexRebuildBox indexRebuild{view};
    CWireFile store{log, &view, &indexRebuild};
};

} // namespace wirebytes

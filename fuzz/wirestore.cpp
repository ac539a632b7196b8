// The wire store's check, rebuild and append on any pair of files. After a rebuild the check
// passes; the appended story's frames read back from the data file as they were appended, where and
// under the number the store says; after a reopen the check still passes. Input: a byte (the story
// count, and in its top bit whether the index is closed before the append, as retries that gave up
// leave it, so the store checks itself again and restamps the story), the index file's length and
// bytes, the story to append (length and text), then the data file's bytes.
#include "FuzzSupport.h"

#include "capture/WireService.h"
#include "wirefile/WireFile.h"
#include "wirefile/WireFormat.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The frames of one story as the pipeline builds them, numbered for the store's next slot.
struct StoryFrames {
    tagWireFrame header;
    std::vector<tagWireFrame> text;
    tagWireFrame breakFrame;
};

StoryFrames BuildStory(CWireFile& store, std::string_view text) {
    static CWireService service;
    service.ResetStory();
    service.StoreStoryText(text.data(), static_cast<int>(text.size()));
    service.SetStoryIndex(store.GetNextStoryNumber());
    service.SetStoryFrame(store.GetWritePos());
    StoryFrames frames;
    service.m_nTextPos = 0;
    service.BuildHeaderFrame(frames.header.bytes);
    const int limit = std::min(service.m_nStoryLength, kMaxStoryTextBytes);
    while (service.m_nTextPos < limit) {
        tagWireFrame frame;
        service.BuildNextTextFrame(frame.bytes);
        frames.text.push_back(frame);
    }
    service.m_nTextPos = service.m_nStoryLength;
    service.BuildBreakFrame(frames.breakFrame.bytes);
    return frames;
}

// Whether `number` is newer by the wire format's rule than every other number in the index.
bool NewestOfIndex(const std::string& index, std::uint16_t number) {
    bool seen = false;
    for (std::size_t at = 0; at + kIndexEntrySize <= index.size(); at += kIndexEntrySize) {
        const auto* entry = reinterpret_cast<const std::uint8_t*>(index.data() + at);
        if (IsEmptyEntry(entry))
            continue;
        const std::uint16_t other = ReadLe16(entry + 34);
        if (other == number && !seen) {
            seen = true;
            continue;
        }
        if (CompareStoryNumbers(other, number) >= 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CStatusLog log;
    fuzz::Input input(data, size);
    const std::uint8_t first = input.Byte();
    const int storyCount = 1 + first % 32;
    const bool indexClosed = (first & 0x80) != 0;
    const std::string_view index = input.Take(input.Word() % 8192);
    const std::string_view story = input.Take(input.Word() % 2048);
    const std::string_view frames = input.Rest();
    const std::string dataPath = fuzz::ScratchFolder() + "WIRE.DAT";
    fuzz::WriteWhole(dataPath, frames);
    fuzz::WriteWhole(fuzz::ScratchFolder() + "WIRE.IDX", index);

    auto store = std::make_unique<CWireFile>(log, nullptr);
    if (!store->Open(dataPath, false, storyCount))
        return 0;
    if (!store->CheckIndex()) {
        if (!store->RebuildIndex())
            return 0;
        FUZZ_CHECK(store->CheckIndex());
    }
    const StoryFrames built = BuildStory(*store, story);
    const std::uint16_t writePos = store->GetWritePos();
    const std::uint16_t nextNumber = store->GetNextStoryNumber();
    if (indexClosed)
        store->CloseIndexFile();
    if (!store->AppendStory(built.header, built.text, built.breakFrame))
        return 0;

    // Header, the text frames the ring holds and the break, ending on the break.
    const std::uint32_t ring = store->GetFrameCount();
    const std::size_t kept = store->TextFramesHeld(built.text.size());
    const std::uint32_t count = static_cast<std::uint32_t>(kept) + 2;
    FUZZ_CHECK(count <= ring);
    const std::uint16_t headerPos = static_cast<std::uint16_t>((store->GetWritePos() + ring - (count - 1)) % ring);
    const auto number = static_cast<std::uint16_t>(store->GetNextStoryNumber() - 1);
    if (!indexClosed)
        FUZZ_CHECK(headerPos == writePos && number == nextNumber);
    std::vector<tagWireFrame> expected{built.header};
    expected.insert(expected.end(), built.text.begin(), built.text.begin() + static_cast<std::ptrdiff_t>(kept));
    if (kept > 0)
        expected.back().bytes[kFrameSize - 1] = 0;
    for (tagWireFrame& frame : expected)
        SetFrameNumber(frame.bytes, number);
    WriteLe16(expected.front().bytes + kFramePayloadOffset + 32, headerPos);
    WriteLe16(expected.front().bytes + kFramePayloadOffset + 34, number);
    expected.push_back(built.breakFrame);
    SetFrameNumber(expected.back().bytes, static_cast<std::uint16_t>(number + 1));

    store = std::make_unique<CWireFile>(log, nullptr);
    FUZZ_CHECK(store->Open(dataPath, false, storyCount));
    // The check finds the story as the top when the rule of newer numbers puts it above every
    // other entry; with entries it cannot order (numbers from all three ranges of the rule, which
    // only an index of more than 16384 stories can hold) the top may be another.
    if (NewestOfIndex(fuzz::ReadWhole(fuzz::ScratchFolder() + "WIRE.IDX"), number))
        FUZZ_CHECK(store->CheckIndex());
    const std::string stored = fuzz::ReadWhole(dataPath);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = std::size_t{(headerPos + i) % ring} * kFrameSize;
        FUZZ_CHECK(stored.compare(at, kFrameSize, reinterpret_cast<const char*>(expected[i].bytes), kFrameSize) == 0);
    }
    return 0;
}

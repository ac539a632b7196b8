// The wire store's check, rebuild and append on any pair of files. After a rebuild the check
// passes; after an append and a reopen it still passes. Input: the story count, the index file's
// length and bytes, the story to append (length and text), then the data file's bytes.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CStatusLog log;
    fuzz::Input input(data, size);
    const int storyCount = 1 + input.Byte() % 32;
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
    if (!store->AppendStory(built.header, built.text, built.breakFrame))
        return 0;
    store = std::make_unique<CWireFile>(log, nullptr);
    FUZZ_CHECK(store->Open(dataPath, false, storyCount));
    FUZZ_CHECK(store->CheckIndex());
    return 0;
}

/*
 * Drives a CComWireService the way the pipeline's polls do, reaching into its story and
 * input-buffer members. After each poll it waits for the input's own worker to go idle, so a test
 * sees everything that poll started. Poll takes a completed story, resets it and reports it kept
 * or not. ReadBlock reads one raw block, marks it all consumed and reports it kept, and
 * ExpectTakeAudioBlocks runs a table through a fresh service per row.
 */
#include "support/FolderPolls.h"

#include "capture/ComWireService.h"

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// An input with a worker of its own has finished what the poll handed it.
void WaitForInput(CComWireService& service) {
    if (IServiceInput* input = service.Input()) {
        // A failing ASSERT returns only from this helper; the limit is 60 s.
        ASSERT_TRUE(input->WaitIdle(60000)) << "the input's worker did not finish";
    }
}

} // namespace

std::optional<std::string> Poll(CComWireService& service, bool kept) {
    const std::uint8_t* raw = nullptr;
    int n = 0;
    // With no story there is still a wait, so whatever the worker started is done before the next
    // poll.
    if (!service.ReadStory(&raw, &n)) {
        WaitForInput(service);
        return std::nullopt;
    }
    // The text is copied out before ResetStory and StoryDone are called.
    std::string story(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
    service.ResetStory();
    service.StoryDone(kept);
    WaitForInput(service);
    return story;
}

void PollQuietly(CComWireService& service, int count) {
    for (int i = 0; i < count; ++i)
        ASSERT_FALSE(Poll(service).has_value()) << "poll " << i + 1;
}

std::string ReadBlock(CComWireService& service) {
    const std::uint8_t* raw = nullptr;
    int n = 0;
    service.ReadInput(&raw, &n, false);
    std::string block(reinterpret_cast<const char*>(service.m_InputBuffer.get()), static_cast<std::size_t>(service.m_nInputCount));
    // Setting the position to the count marks the whole block consumed, so StoryDone(true) lets
    // the file go.
    service.m_nInputPos = service.m_nInputCount;
    service.StoryDone(true);
    WaitForInput(service);
    return block;
}

void ExpectTakeAudioBlocks(const std::function<std::unique_ptr<CComWireService>()>& makeService,
                           const std::function<void(const std::string& name, const std::string& text)>& drop) {
    const struct {
        const char* name;
        std::string text;
        std::string block;
    } cases[] = {
        {"12.txt", "abc [Take AUDIO x] def", "abc [W:\\Wire\\Audio\\12.wav]\n-Take AUDIO x- def"},
        {"12.txt", "[a] [Take AUDIO 1] [Take AUDIO 2]", "[a] [W:\\Wire\\Audio\\12.wav]\n-Take AUDIO 1- -Take AUDIO 2-"},
        {"noext", "[Take AUDIO]", "[W:\\Wire\\Audio\\.wav]\n-Take AUDIO-"},
        {"12.txt", "no marker [here]", "no marker -here-"},
        {"12.txt", std::string("[x]\0[Take AUDIO]", 16), std::string("-x-\0-Take AUDIO-", 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<CComWireService> service = makeService();
        service->m_bTranslateTakeAudio = 1;
        service->m_strAudioPath = "W:\\Wire\\Audio\\";
        drop(c.name, c.text);
        // An input with a worker brings the block a poll after the scan that took it.
        std::string block = ReadBlock(*service);
        if (block.empty())
            block = ReadBlock(*service);
        // Without a block the service may hold no buffer to look into.
        ASSERT_EQ(block, c.block);
        // The buffer holds a NUL just past the block's bytes.
        EXPECT_EQ(service->m_InputBuffer[static_cast<std::size_t>(service->m_nInputCount)], 0);
    }
}

} // namespace testsupport

#include "support/FolderPolls.h"

#include "capture/ComWireService.h"

#include <gtest/gtest.h>

namespace testsupport {

std::optional<std::string> Poll(CComWireService& service, bool kept) {
    const std::uint8_t* raw = nullptr;
    int n = 0;
    if (!service.ReadStory(&raw, &n))
        return std::nullopt;
    std::string story(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
    service.ResetStory();
    service.StoryDone(kept);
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
    service.m_nInputPos = service.m_nInputCount;
    service.StoryDone(true);
    return block;
}

} // namespace testsupport

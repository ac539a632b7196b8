/*
 * Rewrites a folder file's input block in place around its audio marker. A line naming the title's
 * .wav file in the audio path goes in before the first marker, and the brackets after that line
 * become dashes, so only the inserted line keeps them.
 */
#include "capture/TakeAudio.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "capture/ComWireService.h"

namespace {

constexpr std::string_view kAudioMarker = "[Take AUDIO";

void BracketsToDashes(std::uint8_t* from, std::uint8_t* to) {
    std::replace_if(from, to, [](std::uint8_t c) { return c == '[' || c == ']'; }, static_cast<std::uint8_t>('-'));
}

} // namespace

void TranslateTakeAudio(CComWireService& service, const std::string& name) {
    std::uint8_t* block = service.InputBlock();
    const auto count = static_cast<std::size_t>(service.m_nInputCount);
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(block, 0, count));
    // The marker is looked for only up to the first zero byte, but without a marker every bracket
    // among all count bytes is replaced.
    const std::string_view text(reinterpret_cast<const char*>(block), zero != nullptr ? static_cast<std::size_t>(zero - block) : count);
    const std::size_t at = text.find(kAudioMarker);
    if (at == std::string_view::npos) {
        BracketsToDashes(block, block + count);
        return;
    }

    const std::size_t dot = name.rfind('.');
    // A name with no dot gives an empty title, so the line is just the audio path plus ".wav".
    const std::string title = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string line = "[" + service.m_strAudioPath + title + ".wav]\n";
    // The room from the marker to the block's end bounds the inserted line plus the moved tail:
    // with 30 bytes of room, a 20-byte line and a 15-byte tail, the whole line goes in and only 10
    // bytes of the tail stay.
    const std::size_t room = static_cast<std::size_t>(CComWireService::kInputBufferSize) - at;
    const std::size_t lineLength = std::min(line.size(), room);
    const std::size_t tail = std::min(count - at, room - lineLength);
    // The tail is moved before the line is copied over its old place; the two ranges overlap, so
    // memmove is needed.
    std::memmove(block + at + lineLength, block + at, tail);
    std::memcpy(block + at, line.data(), lineLength);
    BracketsToDashes(block + at + lineLength, block + at + lineLength + tail);
    // The new count is the bytes before the marker, the line and the tail that was kept.
    service.m_nInputCount = static_cast<int>(at + lineLength + tail);
    block[service.m_nInputCount] = 0;
}

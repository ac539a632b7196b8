#pragma once
// A service's parse as the ticks carry it on: a parse that waits (an item page, an audio move off
// the tick) is taken up again once the service's ReadStory completes the story again.
#include "capture/WireService.h"
#include "support/WaitUntil.h"

#include <cstdint>

namespace testsupport {

inline int ParseOnceReady(CWireService& service) {
    int parsed = service.ParseStory();
    while (parsed == CWireService::kParseWaiting) {
        const std::uint8_t* raw = nullptr;
        int count = 0;
        if (!WaitUntil([&] { return service.ReadStory(&raw, &count); }))
            return parsed;
        parsed = service.ParseStory();
    }
    return parsed;
}

} // namespace testsupport

// Every parser class as the pipeline drives it: bytes through AddChar until a story ends, then
// ParseStory and the frames of a kept story. The first byte picks one of the wire types the
// factory makes a service for. Files a parser touches stay in this process's scratch folder; the
// item pages a feed type asks for go nowhere (LLVMFuzzerInitialize).
#include "FuzzSupport.h"

#include "app/ServiceFactory.h"
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "platform/NativePath.h"
#include "wirefile/WireFormat.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

fuzz::QuietStation& Station() {
    static fuzz::QuietStation station;
    return station;
}

// The wire types with a class, and one service of each for the whole run: a story buffer is a
// megabyte.
std::vector<std::unique_ptr<CComWireService>>& Services() {
    static std::vector<std::unique_ptr<CComWireService>> services = [] {
        platform::SetBaseFolder(fuzz::ScratchFolder());
        std::vector<std::unique_ptr<CComWireService>> made;
        for (const WireTypeRow& row : WireTypeRows()) {
            const std::string value = std::to_string(row.nWireType) + "," + fuzz::ScratchFolder() + "in";
            if (auto service = CreateWireService(row.nWireType, value, Station()))
                made.push_back(std::move(service));
        }
        return made;
    }();
    return services;
}

void TakeStory(CComWireService& service) {
    if (service.ParseStory() != 0) {
        FUZZ_CHECK(service.m_nStoryLength >= 0 && service.m_nStoryLength <= CWireService::kMaxStoryLength);
        FUZZ_CHECK(service.m_nBodyStart >= 0 && service.m_nStoryStart >= 0);
        tagWireFrame frame;
        service.BuildHeaderFrame(frame.bytes);
        service.m_nTextPos = 0;
        const int textLimit = std::min(service.m_nStoryLength, kMaxStoryTextBytes);
        while (service.m_nTextPos < textLimit)
            service.BuildNextTextFrame(frame.bytes);
        service.m_nTextPos = service.m_nStoryLength;
        service.BuildBreakFrame(frame.bytes);
    }
    service.ResetStory();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::KeepWebRequestsOnLoopback();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    std::vector<std::unique_ptr<CComWireService>>& services = Services();
    CComWireService& service = *services[input.Byte() % services.size()];
    service.ResetStory();
    for (const char ch : input.Rest())
        if (service.AddChar(ch))
            TakeStory(service);
    // A feed that stops: a service without end markers takes what it has.
    if (service.m_nStoryLength > 0) {
        service.MarkStoryComplete();
        TakeStory(service);
    }
    return 0;
}

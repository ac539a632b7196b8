// The AP-style parser as the pipeline drives it: bytes through AddChar until a story ends, then
// ParseStory and the frames of a kept story. The first byte picks one of the class's wire types.
#include "FuzzSupport.h"

#include "capture/WireTypes.h"
#include "parsers/APService.h"
#include "wirefile/WireFormat.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

const std::vector<int>& ApWireTypes() {
    static const std::vector<int> types = [] {
        std::vector<int> found;
        for (const WireTypeRow& row : WireTypeRows())
            if (row.serviceClass == ServiceClass::AP)
                found.push_back(row.nWireType);
        return found;
    }();
    return types;
}

void TakeStory(CAPService& service) {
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    // One service per type for the whole run: a story buffer is a megabyte.
    static std::map<int, std::unique_ptr<CAPService>> services;
    fuzz::Input input(data, size);
    const std::vector<int>& types = ApWireTypes();
    const int wireType = types[input.Byte() % types.size()];
    std::unique_ptr<CAPService>& made = services[wireType];
    if (!made)
        made = std::make_unique<CAPService>(station, static_cast<std::uint16_t>(wireType));
    CAPService& service = *made;
    service.ResetStory();
    const std::string_view bytes = input.Rest();
    for (const char ch : bytes)
        if (service.AddChar(ch))
            TakeStory(service);
    // A feed that stops: a service without end markers takes what it has.
    if (service.m_nStoryLength > 0) {
        service.MarkStoryComplete();
        TakeStory(service);
    }
    return 0;
}

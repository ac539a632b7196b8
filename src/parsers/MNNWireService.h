#pragma once
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"

// The MNN wire 12: FF, a line, then the header line "p c slug" and the body two lines further on.
class CMNNWireService : public CComWireService {
public:
    explicit CMNNWireService(IServiceContext& context) : CComWireService(context, kWireMNN) {}

    int ParseStory() override;
};

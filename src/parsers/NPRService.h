#pragma once
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"

// The NPR wire 79: every story is numbered, or takes the subject of its "RE:" line.
class CNPRService : public CComWireService {
public:
    explicit CNPRService(IServiceContext& context) : CComWireService(context, kWireNPR) {}

    int ParseStory() override;
};

// The running number of NPR stories, shared by every NPR service; 1 at start.
extern unsigned g_nNprFeedNumber;

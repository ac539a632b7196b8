#pragma once
#include "capture/ComWireService.h"

// The NPR wire 79: every story is numbered, or takes the subject of its "RE:" line.
class CNPRService : public CComWireService {
public:
    explicit CNPRService(IServiceContext& context) : CComWireService(context, 79) {}

    int ParseStory() override;
};

// The running number of NPR stories, shared by every NPR service; 1 at start.
extern unsigned g_nNprFeedNumber;

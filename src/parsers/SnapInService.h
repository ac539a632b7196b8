#pragma once
#include "capture/ComWireService.h"

// The snap-in wire 59: SOH SOH CR LF, then the lines slug, category and priority.
class CSnapInService : public CComWireService {
public:
    explicit CSnapInService(IServiceContext& context);

    int ParseStory() override;
};

#pragma once
#include "capture/WireTypes.h"
#include "parsers/CBSService.h"

// The second CBS wire 101: LF .. SOH .. LF, a short line ending in CR LF, then "p c slug".
class CCBS2Service : public CCBSService {
public:
    explicit CCBS2Service(IServiceContext& context) : CCBSService(context, kWireCBS2) {}

    int ParseStory() override;
};

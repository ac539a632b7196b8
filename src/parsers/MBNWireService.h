#pragma once
#include <string>

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"

// The MBN wire 78: the slug follows "MBNON:"; a story without it carries the last slug over.
class CMBNWireService : public CComWireService {
public:
    explicit CMBNWireService(IServiceContext& context) : CComWireService(context, kWireMBN) {}

    int ParseStory() override;

    std::string m_strLastSlug = "MBN Unknown";
};

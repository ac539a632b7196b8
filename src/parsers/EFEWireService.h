#pragma once
#include <string>

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"

// The EFE wire 34 (Spanish): SOH, the priority on line 2, the slug on line 5; a story without a
// header carries the last slug over.
class CEFEWireService : public CComWireService {
public:
    explicit CEFEWireService(IServiceContext& context) : CComWireService(context, kWireEFE) {}

    int ParseStory() override;

    // The wire's stand-ins for Spanish letters and marks become their Windows-1252 bytes.
    static void TranslateSpanish(std::string& slug);

    std::string m_strLastSlug = "EFE-Unknown";
};

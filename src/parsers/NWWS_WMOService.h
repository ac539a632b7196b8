#pragma once
#include <cstdint>

#include "parsers/ZCZCNNNNService.h"

// The NWWS/WMO wire: every input read is one product whose first six characters name it (product
// code and location); the product code gives the category and a name.
class CNWWS_WMOService : public CZCZCNNNNService {
public:
    explicit CNWWS_WMOService(IServiceContext& context);

    int ParseStory() override;

protected:
    // For the derived weather services, whose rows set no end marker either.
    CNWWS_WMOService(IServiceContext& context, std::uint16_t wireType);

    // Slug from the first six characters, then the NWS lookup on the first three; both offsets 0.
    void ParseProductId();
};

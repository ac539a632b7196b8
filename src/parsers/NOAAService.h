#pragma once
#include <string_view>

#include "parsers/ZCZCNNNNService.h"

// The NOAA weather wire: the ZCZC identifier (office, product code, location) with the NWS
// product's category and name.
class CNOAAService : public CZCZCNNNNService {
public:
    explicit CNOAAService(IServiceContext& context);

    int ParseStory() override;

protected:
    CNOAAService(IServiceContext& context, std::uint16_t wireType);

    // Looks the product code up in the NWS table: the group's category, and "-" and the product's
    // name after the slug when it has one.
    void AddProductDescription(std::string_view code);
};

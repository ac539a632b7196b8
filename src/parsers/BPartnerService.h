#pragma once

#include "parsers/NOAAService.h"

// The business-partner wire: each message carries a "PRODUCT ID:" number or a ZCZC header, and
// ends with "***** End Story *****".
class CBPartnerService : public CNOAAService {
public:
    explicit CBPartnerService(IServiceContext& context);

    int ParseStory() override;

protected:
    // Priority 'A', category from the product-id ranges.
    void SetCategoryFromProductId(unsigned productId);
};

#pragma once
#include <string>
#include <unordered_map>

#include "capture/ComWireService.h"
#include "parsers/NwsProducts.h"
#include "parsers/ProductFolder.h"

// The product files an EMWIN receiver drops into a folder: one file is one story, and the product
// code at the start of its name gives slug, category and priority.
class CEMWinService : public CComWireService {
public:
    // value: the whole "Service%u" value, the three-digit type, a comma and the file spec.
    CEMWinService(IServiceContext& context, const std::string& value);

    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    int ParseStory() override;

    CProductFolder m_ProductFolder;
    std::unordered_map<std::string, tagHeadlineCatPri> m_ProductMap;
};

// The file spec of a "Service%u" value of the EMWIN services: from its fifth character on, or the
// receiver's usual folder when the value holds no more than the type and a comma.
std::string EMWinFileSpec(const std::string& value);

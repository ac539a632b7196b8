#pragma once
#include <string>
#include <unordered_map>

#include "parsers/NWWS_WMOService.h"
#include "parsers/ProductFolder.h"

// A filter line's product, keyed by its WMO heading.
struct tagFilterToHeadlineCatPri {
    std::string strHeadline;
    std::string strCategory;  // one letter
    std::string strPriority;  // one letter
    std::string strProductCode;
    std::string strKey;  // the WMO heading
};

// The .txt product files of a NOAA feed folder; only products whose WMO heading is listed in
// "$filter.dat" of the settings folder are kept.
class CEMWinNoaaService : public CNWWS_WMOService {
public:
    // value: the whole "Service%u" value, the three-digit type, a comma and the file spec.
    CEMWinNoaaService(IServiceContext& context, const std::string& value);

    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    int ParseStory() override;

    CProductFolder m_ProductFolder;
    std::string m_strFilterFolder;
    std::unordered_map<std::string, tagFilterToHeadlineCatPri> m_FilterMap;

private:
    void ReadFilterMap();
};

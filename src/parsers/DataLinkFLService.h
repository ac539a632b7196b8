#pragma once
#include <string_view>

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "parsers/LabelledHeader.h"

// The DataLink FL wire 91: a ZCZC message whose "HEADLINE:", "CATEGORY:" and "PRIORITY:" lines
// follow one another.
class CDataLinkFLService : public CComWireService {
public:
    explicit CDataLinkFLService(IServiceContext& context) : CComWireService(context, kWireDataLinkFL) {}

    int ParseStory() override;

    static char CategoryFromName(std::string_view name) { return LetterFromName(g_CategoryNames, name); }
    static char PriorityFromName(std::string_view name) { return LetterFromName(g_PriorityNames, name); }
};

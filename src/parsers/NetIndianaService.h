#pragma once
#include <string_view>

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "parsers/LabelledHeader.h"

// The Network Indiana wire 72: "HEADLINE:", "CATEGORY:" and "PRIORITY:" lines in any order.
class CNetIndianaService : public CComWireService {
public:
    explicit CNetIndianaService(IServiceContext& context) : CComWireService(context, kWireNetIndiana) {}

    int ParseStory() override;

    static char CategoryFromName(std::string_view name) { return LetterFromName(g_CategoryNames, name); }
    static char PriorityFromName(std::string_view name) { return LetterFromName(g_PriorityNames, name); }
};

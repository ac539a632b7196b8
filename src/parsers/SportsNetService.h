#pragma once
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"

// The SportsNet wire 26: STX, the slug line, whose characters 4 to 6 code category and priority.
class CSportsNetService : public CComWireService {
public:
    explicit CSportsNetService(IServiceContext& context) : CComWireService(context, kWireSportsNet) {}

    int ParseStory() override;
};

// Header characters 4 and 5 and the category byte they give.
struct tagSportsNetCode {
    char cFirst;
    const char* szSeconds;  // any one of these as character 5
    unsigned char byCategory;
};
extern const tagSportsNetCode g_SportsNetCodes[15];

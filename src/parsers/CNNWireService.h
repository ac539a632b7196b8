#pragma once
#include <string_view>

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "parsers/StoryText.h"

// The CNN wires: 9 marks every story alike; 93 frames each story between "$START" and "$STOP" with
// a header line "program slug priority" and, on a later line, an optional SLUG label.
class CCNNWireService : public CComWireService {
public:
    explicit CCNNWireService(IServiceContext& context);
    CCNNWireService(IServiceContext& context, int cnnType);

    int ParseStory() override;

    // The category letter of a program name; 'z' for names the table does not hold.
    static char CategoryFromName(std::string_view program);

    int m_nCnnType = kWireCNN;

private:
    int ParseHeaderLines(std::string_view text);
};

// The CNN wire's programs and their category letters.
extern const tagNamedLetter g_CnnPrograms[14];

#pragma once
#include <cstdint>
#include <string_view>

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"

// The weather and alert wires that frame each message between a "ZCZC" line and "NNNN": the slug
// is the identifier after "ZCZC", priority and category '1'.
class CZCZCNNNNService : public CComWireService {
public:
    // The end markers are those of the wire type's row.
    explicit CZCZCNNNNService(IServiceContext& context, std::uint16_t wireType = kWireZCZCNNNN);

    int ParseStory() override;

protected:
    // The story's bytes; a complete story never holds a zero.
    std::string_view StoryText() const;
};

#pragma once
#include <cstddef>
#include <string_view>

#include "capture/ComWireService.h"

// The CBS wire 19: SYN .. SOH .. LF, then the line "p c slug".
class CCBSService : public CComWireService {
public:
    explicit CCBSService(IServiceContext& context);

    int ParseStory() override;

    // The letters at the two places and the slug after the blank that follows the category; false
    // when no blank follows it. Shared with the second CBS wire.
    bool SetLettersAndSlug(std::string_view text, std::size_t priorityPos, std::size_t categoryPos);
    // The header of a story whose letter line was not found.
    int KeepUnknown();

protected:
    CCBSService(IServiceContext& context, int wireType) : CComWireService(context, wireType) {}
};

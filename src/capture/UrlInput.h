#pragma once
#include <cstdint>
#include <string>

#include "capture/ServiceInput.h"

class CComWireService;

// An http or https URL (the service's m_strInput), fetched at most once per "Minimum delay between
// RSS reads" and taken whole as the new block. A failed request waits its interval too. Bytes of
// the previous document that were never fed (a story ended before them) are dropped by the next
// poll.
class CUrlInput : public IServiceInput {
public:
    static constexpr const char* kAgent = "My Session";

    explicit CUrlInput(CComWireService& service) : m_Service(service) {}

    BlockRead ReadBlock(std::time_t now) override;

    // Monotonic milliseconds of the last poll and of the first successful one.
    std::uint64_t m_nLastUrlPoll = 0;
    std::uint64_t m_nLastUrlSuccess = 0;

private:
    CComWireService& m_Service;
    bool m_bPolled = false;
    bool m_bSucceeded = false;
};

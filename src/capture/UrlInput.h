#pragma once
#include <cstdint>
#include <string>

#include "capture/ServiceInput.h"
#include "platform/HttpClient.h"

class CComWireService;

// An http or https URL (the service's m_strInput), fetched at most once per "Minimum delay between
// RSS reads" and taken whole as the new block. A failed request waits its interval too. Bytes of
// the previous document that were never fed (a story ended before them) are dropped when the next
// document is taken. A document longer than the block is cut, and said so once until one fits.
//
// The request runs on a thread of its own: the poll that is due starts it, and the first poll
// after its answer is in takes the document; the polls in between feed nothing.
class CUrlInput : public IServiceInput {
public:
    static constexpr const char* kAgent = "My Session";

    explicit CUrlInput(CComWireService& service) : m_Service(service) {}

    BlockRead ReadBlock(std::time_t now) override;
    void RequestStop() override { m_Get.RequestStop(); }
    void Stop() override { m_Get.Stop(); }

    // A request is on its way, or its answer waits for the next poll.
    bool RequestInFlight() const { return m_Get.Busy(); }
    // The answer is in: the next poll takes it.
    bool AnswerReady() const { return m_Get.Ready(); }

    // The answer of the request made at the poll of m_nLastUrlPoll, turned into the new block.
    BlockRead TakeAnswer(const platform::HttpResponse& response);

    // Monotonic milliseconds of the last poll and of the first successful one.
    std::uint64_t m_nLastUrlPoll = 0;
    std::uint64_t m_nLastUrlSuccess = 0;

private:
    // The first failed request of a spell says what failed; the spell ends with a document read.
    void ReportFailure(const std::string& why);

    CComWireService& m_Service;
    bool m_bPolled = false;
    bool m_bSucceeded = false;
    bool m_bCutReported = false;  // until a document fits whole again
    bool m_bFailing = false;      // requests fail, and a line said so
    platform::HttpGetThread m_Get;
};

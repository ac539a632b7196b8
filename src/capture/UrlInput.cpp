/*
 * Turns an http or https URL into the input block of a CComWireService, one document per request.
 * ReadBlock is the poll, and it checks in order: a stop that was asked for keeps the block, a
 * finished answer goes to TakeAnswer, a running request waits, and otherwise a new request starts
 * on m_Get once the minimum delay has passed. TakeAnswer empties the service's block and position,
 * then fills the block with the body and a closing zero. ReportFailure and the m_bFailing,
 * m_bSucceeded and m_bCutReported flags keep the status log to one line per change.
 */
#include "capture/UrlInput.h"

#include <algorithm>
#include <cstring>

#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "foundation/UrlCoding.h"
#include "platform/Clock.h"

IServiceInput::BlockRead CUrlInput::ReadBlock(std::time_t now) {
    // A called-off request's failure is no answer of the server's, and the block in hand stays.
    if (m_Get.StopRequested())
        return BlockRead::Kept;
    if (const std::optional<platform::HttpResponse> response = m_Get.Take())
        return TakeAnswer(*response);
    if (m_Get.Busy())
        return BlockRead::NotDue;

    CComWireService& service = m_Service;
    IServiceContext& context = service.Context();
    const std::uint64_t tick = platform::Clock().MonotonicMs();
    // A negative delay setting counts as zero, so each poll with no request running starts one.
    const auto interval = static_cast<std::uint64_t>(std::max(context.Settings().m_nMinRssDelayMs, 0));
    // The first poll is always due. After it, with a 5000 ms delay and the last poll at tick
    // 10000, a poll at 14999 is not due and one at 15000 is.
    if (m_bPolled && m_nLastUrlPoll + interval > tick)
        return BlockRead::NotDue;
    // Before the request, so a failed one waits a whole interval as well.
    m_bPolled = true;
    m_nLastUrlPoll = tick;
    service.SetLastCheckedNow(now);

    // Credentials are taken from the URL only when neither field is set, and they are written into
    // the service's fields, so later polls reuse them.
    if (service.m_strUrlUser.empty() && service.m_strUrlPassword.empty())
        CredentialsInUrl(service.m_strInput, service.m_strUrlUser, service.m_strUrlPassword);

    platform::HttpRequest request;
    request.url = service.m_strInput;
    request.agent = kAgent;
    request.user = service.m_strUrlUser;
    request.password = service.m_strUrlPassword;
    request.byteLimit = CComWireService::kInputBufferSize;
    m_Get.Start(std::move(request));
    return BlockRead::NotDue;
}

IServiceInput::BlockRead CUrlInput::TakeAnswer(const platform::HttpResponse& response) {
    CComWireService& service = m_Service;
    // Returns before the block is cleared, so a bad URL leaves the previous document's unfed bytes
    // in place.
    if (response.outcome == platform::HttpResponse::BadUrl)
        return BlockRead::NotDue;

    // The previous document's unfed bytes go now, whatever this request brought.
    service.m_nInputPos = 0;
    service.m_nInputCount = 0;
    std::uint8_t* const block = service.InputBlock();
    block[0] = 0;
    if (response.outcome != platform::HttpResponse::Answered) {
        ReportFailure(response.error.empty() ? std::string("no answer") : response.error);
        return BlockRead::NotDue;
    }

    CStatusLog& log = service.Context().StatusLog();
    const std::string number = std::to_string(service.m_nServiceNumber);
    // The block is already empty here, so New hands on a zero-length document for a non-200
    // answer.
    if (response.status != 200) {
        log.AddStatusLine("Service" + number + " failed to read RSS file.\n", true);
        ReportFailure("the server answered with status " + std::to_string(response.status));
        return BlockRead::New;
    }
    if (m_bFailing) {
        m_bFailing = false;
        log.AddStatusLine("Service" + number + " reads " + MaskPathPassword(service.m_strInput) + " again", true);
    }
    if (!m_bSucceeded) {
        log.AddStatusLine("Service" + number + " successfully opened the RSS file.\n", true);
        m_bSucceeded = true;
        // Records the tick of the poll that started the request, not the time its answer arrived.
        m_nLastUrlSuccess = m_nLastUrlPoll;
    }
    // The cut takes the document's end, where a feed keeps its oldest items: they never come.
    if (response.limitReached && !m_bCutReported)
        log.AddStatusLine("Service" + number + " read only the first " +
                              std::to_string(CComWireService::kInputBufferSize) +
                              " bytes of the RSS file; the items after them are not read.\n",
                          true);
    m_bCutReported = response.limitReached;
    const std::size_t size = std::min<std::size_t>(response.body.size(), CComWireService::kInputBufferSize);
    std::memcpy(block, response.body.data(), size);
    service.m_nInputCount = static_cast<int>(size);
    block[size] = 0;
    return BlockRead::New;
}

void CUrlInput::ReportFailure(const std::string& why) {
    if (m_bFailing)
        return;
    m_bFailing = true;
    m_Service.Context().StatusLog().AddStatusLine("Service" + std::to_string(m_Service.m_nServiceNumber) +
                                                      " cannot read " + MaskPathPassword(m_Service.m_strInput) +
                                                      ": " + why,
                                                  true);
}

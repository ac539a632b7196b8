// A URL input taking its requests' answers, one after another, whatever they are: an answer that
// names no URL leaves the block as it was; any other drops the block's unfed bytes first; a failed
// request brings nothing; an answer other than 200 brings an empty block and says so; a 200 brings
// its body, cut to the block, as the new block with a zero byte behind it. "successfully opened"
// is said once, the cut once per spell of documents too long, a spell of failures once at its
// start and once at its end. Input: per answer a byte (the outcome
// in its low two bits, the limit reached in bit 2, a body longer than the block in bit 3), a byte
// for the status (below 128: 200), a 16-bit body length, then the body.
#include "FuzzSupport.h"

#include "capture/ComWireService.h"
#include "capture/UrlInput.h"
#include "platform/HttpClient.h"

#include <cstring>
#include <string>

namespace {

constexpr int kBlock = CComWireService::kInputBufferSize;

// The status lines added since the newest one was `newest`, oldest first, without time stamps.
std::vector<std::string> LinesSince(const CStatusLog& log, int& newest, int& total) {
    std::vector<std::string> lines;
    int at = newest;
    while (at != log.m_nLastStatusLine) {
        at = (at + 1) % CStatusLog::kStatusRingSize;
        const std::string& line = log.m_StatusLines[static_cast<std::size_t>(at)];
        lines.push_back(line.substr(std::min(line.size(), StatusTimeStamp().size())));
    }
    newest = at;
    total += static_cast<int>(lines.size());
    return lines;
}

struct Station : fuzz::QuietStation {
    CComWireService service{*this};
    Station() {
        service.m_nServiceNumber = 7;
        service.ConfigureInput("118,http://feeds.example/rss.xml", 100);
    }
};

Station& TheStation() {
    static Station station;
    return station;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One service for the run (its buffers are megabytes); a fresh input of its own for each.
    static Station& station = TheStation();
    CComWireService& service = station.service;
    CUrlInput input(service);
    CUrlInput* const url = &input;
    int newest = station.log.m_nLastStatusLine;
    int said = 0;
    bool succeeded = false;
    bool cutSaid = false;
    bool failing = false;
    const std::string cannot = "Service7 cannot read http://feeds.example/rss.xml: ";

    fuzz::Input answers(data, size);
    while (!answers.Empty()) {
        const std::uint8_t kind = answers.Byte();
        const std::uint8_t status = answers.Byte();
        const std::uint16_t length = answers.Word();
        // Kept for the run: a body of megabytes reuses its memory.
        static platform::HttpResponse response;
        response.outcome = static_cast<platform::HttpResponse::Outcome>((kind & 3) % 3);
        response.status = status < 128 ? 200 : 100 + status;
        response.limitReached = (kind & 4) != 0;
        response.body.assign(answers.Take(length));
        if (kind & 8)
            response.body.append(static_cast<std::size_t>(kBlock) + 1 - response.body.size() % 7, 'x');

        // Unfed bytes of the last block; the first byte fed.
        const int posBefore = service.m_nInputPos = service.m_nInputCount / 2;
        const int countBefore = service.m_nInputCount;
        const IServiceInput::BlockRead read = url->TakeAnswer(response);
        const std::vector<std::string> lines = LinesSince(station.log, newest, said);

        if (response.outcome == platform::HttpResponse::BadUrl) {
            FUZZ_CHECK(read == IServiceInput::BlockRead::NotDue && lines.empty());
            FUZZ_CHECK(service.m_nInputPos == posBefore && service.m_nInputCount == countBefore);
            continue;
        }
        FUZZ_CHECK(service.m_nInputPos == 0);
        const std::uint8_t* block = service.m_InputBuffer.get();
        FUZZ_CHECK(block != nullptr && block[service.m_nInputCount] == 0);
        if (response.outcome == platform::HttpResponse::Failed) {
            FUZZ_CHECK(read == IServiceInput::BlockRead::NotDue && service.m_nInputCount == 0);
            FUZZ_CHECK(failing ? lines.empty() : lines.size() == 1 && lines[0].rfind(cannot, 0) == 0);
            failing = true;
            continue;
        }
        FUZZ_CHECK(read == IServiceInput::BlockRead::New);
        if (response.status != 200) {
            FUZZ_CHECK(service.m_nInputCount == 0);
            std::vector<std::string> wanted{"Service7 failed to read RSS file.\n"};
            if (!failing)
                wanted.push_back(cannot + "the server answered with status " + std::to_string(response.status));
            FUZZ_CHECK(lines == wanted);
            failing = true;
            continue;
        }
        const std::size_t expected = std::min<std::size_t>(response.body.size(), kBlock);
        FUZZ_CHECK(static_cast<std::size_t>(service.m_nInputCount) == expected);
        FUZZ_CHECK(std::memcmp(block, response.body.data(), expected) == 0);
        std::vector<std::string> wanted;
        if (failing)
            wanted.push_back("Service7 reads http://feeds.example/rss.xml again");
        failing = false;
        if (!succeeded)
            wanted.push_back("Service7 successfully opened the RSS file.\n");
        if (response.limitReached && !cutSaid)
            wanted.push_back("Service7 read only the first 2000000 bytes of the RSS file; the items after them are not read.\n");
        FUZZ_CHECK(lines == wanted);
        succeeded = true;
        cutSaid = response.limitReached;
    }
    return 0;
}

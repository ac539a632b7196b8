#pragma once
// The item pages of the RSS readers, fetched on a thread of their own so the station's tick never
// waits on a web server.
#include "platform/HttpClient.h"
#include "webfeeds/FeedItems.h"

#include <cstddef>
#include <optional>
#include <string>

// One page at a time. A reader asks for its item's page at every pass: the first ask starts the
// request, a pass after the answer is in gets the page. The request is a copy of what it needs;
// the status lines of the answer are added by the pass that takes it.
class CItemPageFetcher {
public:
    // The page at `address`, none while it is on its way (this call starts its request when no
    // other is running). An address that is no http or https URL falls back at once. An answer
    // for another address than the one asked for is dropped; after a stop nothing comes any more.
    std::optional<ItemPage> Page(const std::string& address, std::size_t limit, const FeedContext& feed);
    // A request was started and its page not taken yet.
    bool Waiting() const { return m_Get.Busy(); }
    // The answer is in: the next ask for it gets the page.
    bool Arrived() const { return m_Get.Ready(); }
    void RequestStop() { m_Get.RequestStop(); }
    void Stop() { m_Get.Stop(); }

private:
    std::string m_strAddress;  // of the last request started
    std::size_t m_nLimit = 0;
    platform::HttpGetThread m_Get;
};

/*
 * Gets an item page without blocking: the caller asks again with the same address and limit until
 * a page comes. Each call hands over a finished answer, starts a request and records its address
 * and limit, or reports nothing yet.
 */
#include "webfeeds/ItemPageFetcher.h"

std::optional<ItemPage> CItemPageFetcher::Page(const std::string& address, std::size_t limit,
                                               const FeedContext& feed) {
    // A called-off request's failure is no answer of the server's: the item waits for next time.
    if (m_Get.StopRequested())
        return std::nullopt;
    if (m_Get.Busy()) {
        const std::optional<platform::HttpResponse> response = m_Get.Take();
        if (!response)
            return std::nullopt;
        // An answer for another address or limit is dropped, and a new request is started.
        if (address == m_strAddress && limit == m_nLimit)
            return ItemPageFromAnswer(*response, limit, feed);
    }
    if (!platform::IsHttpUrl(address)) {
        platform::HttpResponse none;
        none.outcome = platform::HttpResponse::BadUrl;
        return ItemPageFromAnswer(none, limit, feed);
    }
    if (m_Get.Start(ItemPageRequest(address, limit, feed))) {
        m_strAddress = address;
        m_nLimit = limit;
    }
    return std::nullopt;
}

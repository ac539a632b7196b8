#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/FailureSpell.h"
#include "foundation/WorkerPool.h"

class CStatusLog;

// The files of a folder service's folder (TXT2BRW, Alarm, TXT2COM), listed and looked at on a
// worker of the service's own, so a big folder never holds the tick: the tick asks one tick ahead
// and takes the names when it runs the service.
class CFolderLister {
public:
    explicit CFolderLister(CWorkerPool& pool) : m_Worker(pool) {}

    // The most names a listing hands the tick: the first files, in the folder's order, that no
    // other program held when they were looked at.
    static constexpr std::size_t kReadyNames = 16;

    struct Listing {
        std::vector<std::string> ready;
        std::set<std::string> skippedThere;  // of the names to pass over, those still in the folder
    };

    // `nativeFolder` ends in '/'; `shownFolder` is the folder as status lines show it.
    void SetFolder(std::string nativeFolder, std::string shownFolder);
    // A listing that passes over `skip`; none when one is asked for already.
    void Ask(std::set<std::string> skip);
    bool Asked() const;
    // The listing asked for, once it is in; what the worker had to say goes to `log` first.
    std::optional<Listing> Take(CStatusLog& log);
    bool WaitIdle(std::uint32_t waitMs) { return m_Worker.WaitIdle(waitMs); }
    // At the close: false when a listing did not end in time and was left.
    bool Stop(std::uint32_t waitMs) { return m_Worker.Stop(waitMs); }

private:
    struct Shared {
        std::mutex lock;
        bool asked = false;
        std::optional<Listing> done;
        std::vector<std::string> lines;
        CFailureSpell failing;  // the worker's
    };
    static void List(Shared& shared, const std::string& nativeFolder, const std::string& shownFolder,
                     const std::set<std::string>& skip);

    std::string m_strNative;
    std::string m_strShown;
    std::shared_ptr<Shared> m_pShared = std::make_shared<Shared>();
    CPoolWorker m_Worker;  // last: it stops first
};

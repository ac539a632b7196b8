#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/WorkerPool.h"

class CFTPFile;

// What a job of CFileWork did.
struct FileWorkOutcome {
    bool done = false;               // it did what it was for
    std::vector<std::string> lines;  // what a job that reads brings back
    std::string statusLine;          // for the operator, empty for nothing
};

// What a job is handed: the close's deadline, which every FTP operation of the job carries from
// the close on, and whether a failure was the close's doing (which is no failure to report).
class FileWorkDeadline {
public:
    // Before each FTP operation of the job.
    void Apply(CFTPFile& file) const;
    // The last operation of file failed because the station is closing.
    bool CutShort(const CFTPFile& file) const;

private:
    friend class CFileWork;
    std::atomic<std::uint64_t> m_nMs{0};  // monotonic ms on platform::Clock; 0 until the close
};

// File work that may wait (on an FTP server, or on a local file that blocks: a FIFO, a hung mount),
// done on a worker of its own so the station's tick never waits for it. The tick asks for a job's
// outcome by the job's name at every pass until it is there, as it asks for an item page; work
// whose outcome nobody waits for is posted. Jobs run one after another in the order they came. A
// job owns copies of what it works on, and the worker's job holds a share of what it reports to,
// so a close that cannot wait for a job stuck in a system call leaves it behind safely.
class CFileWork {
public:
    using Job = std::function<FileWorkOutcome(const FileWorkDeadline&)>;
    // How long a close waits for a job that does not end before it leaves it.
    static constexpr std::uint32_t kStopWaitMs = 500;

    explicit CFileWork(CWorkerPool& pool) : m_Worker(pool) {}
    // Stops as Stop does.
    ~CFileWork();
    CFileWork(const CFileWork&) = delete;
    CFileWork& operator=(const CFileWork&) = delete;

    // The outcome of the job named `name`, once, when it is done; none while it is on its way.
    // The first ask starts `job` (after the jobs handed over before it). An outcome nobody took
    // is forgotten when another name is asked for. After a stop nothing comes any more.
    std::optional<FileWorkOutcome> Outcome(const std::string& name, Job job);
    // A job nobody waits for: its status line comes with TakeStatusLines.
    void Post(Job job);
    // The outcome asked for is there to be taken.
    bool Ready() const;
    // The status lines of posted jobs done since the last call, in order.
    std::vector<std::string> TakeStatusLines();
    // The close: no job starts any more, those that have not started are dropped, and every FTP
    // operation the running one starts from now on fails at once (the one under way ends when the
    // close ends every FTP wait).
    void RequestStop();
    // RequestStop, then waits at most waitMs for the running job. True when none runs any more;
    // false when it was left behind, still in its job.
    bool Stop(std::uint32_t waitMs = kStopWaitMs);

private:
    struct Queued {
        std::string name;  // empty for a posted job
        Job job;
    };
    struct Shared {
        mutable std::mutex mutex;
        std::deque<Queued> queue;                // under mutex, as everything down to bStop
        std::string asked;                       // the name whose outcome is waited for
        std::optional<FileWorkOutcome> outcome;  // of `asked`, once done
        std::vector<std::string> statusLines;
        bool bStop = false;
        FileWorkDeadline deadline;
    };
    void Hand(Queued queued);
    static void RunNext(Shared& shared);

    std::shared_ptr<Shared> m_pShared = std::make_shared<Shared>();
    CPoolWorker m_Worker;  // last: it stops first
};

// "ServiceN left its file work behind: ...", for an owner whose CFileWork::Stop left a job.
std::string FileWorkLeftBehindLine(int serviceNumber);

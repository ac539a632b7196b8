#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/WorkerPool.h"

// What a job of CFileWork did.
struct FileWorkOutcome {
    bool done = false;               // it did what it was for
    std::vector<std::string> lines;  // what a job that reads brings back
    std::string statusLine;          // for the operator, empty for nothing
};

// File-layer work that may wait on an FTP server, done on a worker of its own so the station's
// tick never waits for it. The tick asks for a job's outcome by the job's name at every pass
// until it is there, as it asks for an item page; work whose outcome nobody waits for is posted.
// Jobs run one after another in the order they came. A job owns copies of what it works on.
class CFileWork {
public:
    using Job = std::function<FileWorkOutcome()>;

    explicit CFileWork(CWorkerPool& pool) : m_Worker(pool) {}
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
    // No job starts any more, and those that have not started are dropped; the one running ends
    // when its FTP waits do (a close asks them to end first).
    void RequestStop();
    // RequestStop, then waits for the job running to end.
    void Stop();

private:
    struct Queued {
        std::string name;  // empty for a posted job
        Job job;
    };
    void Hand(Queued queued);
    void RunNext();

    mutable std::mutex m_Mutex;
    std::deque<Queued> m_Queue;                 // under m_Mutex, as everything down to m_bStop
    std::string m_strAsked;                     // the name whose outcome is waited for
    std::optional<FileWorkOutcome> m_Outcome;   // of m_strAsked, once done
    std::vector<std::string> m_StatusLines;
    bool m_bStop = false;
    CPoolWorker m_Worker;  // last: it stops first
};

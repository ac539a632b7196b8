#include "foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"

namespace {

using testsupport::WaitUntil;

// Jobs that wait on a gate until the test opens it: a job stuck in a system call.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    void Open() { opened.set_value(); }
};

// Every job of a worker runs after the one posted before it and never beside it, also when
// workers share a queue; the pool stays small while no job waits long.
TEST(WorkerPoolTest, AWorkersJobsRunInOrderOneAtATimeOnAFewThreads) {
    CWorkerPool pool({5000, 30000});
    constexpr int kWorkers = 40;
    constexpr int kJobs = 50;
    struct Record {
        std::mutex lock;
        std::vector<int> order;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
    };
    std::vector<std::unique_ptr<Record>> records;
    std::vector<std::unique_ptr<CPoolWorker>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        records.push_back(std::make_unique<Record>());
        // Of every four workers, two share a queue.
        workers.push_back(std::make_unique<CPoolWorker>(pool, w % 4 >= 2 ? "shared" + std::to_string(w / 4) : std::string()));
    }
    for (int j = 0; j < kJobs; ++j)
        for (int w = 0; w < kWorkers; ++w) {
            Record& record = *records[static_cast<std::size_t>(w)];
            ASSERT_TRUE(workers[static_cast<std::size_t>(w)]->Post([&record, j] {
                if (record.running.fetch_add(1) != 0)
                    record.overlapped = true;
                {
                    std::lock_guard lock(record.lock);
                    record.order.push_back(j);
                }
                record.running.fetch_sub(1);
            }));
        }
    for (int w = 0; w < kWorkers; ++w) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(workers[static_cast<std::size_t>(w)]->WaitIdle(20000));
        EXPECT_FALSE(workers[static_cast<std::size_t>(w)]->Busy());
        Record& record = *records[static_cast<std::size_t>(w)];
        EXPECT_FALSE(record.overlapped);
        std::lock_guard lock(record.lock);
        ASSERT_EQ(record.order.size(), static_cast<std::size_t>(kJobs));
        for (int j = 0; j < kJobs; ++j)
            EXPECT_EQ(record.order[static_cast<std::size_t>(j)], j);
    }
    // One thread runs, one watches: no job waited long enough for a third.
    EXPECT_LE(pool.Threads(), 2u);
}

// A job that does not end holds its own worker's jobs and those of workers on its queue; every
// other worker's jobs still run, on a thread the pool adds once they waited a moment, and the
// jobs after them wait for no thread.
TEST(WorkerPoolTest, AStuckJobHoldsOnlyItsOwnQueue) {
    constexpr std::uint32_t kGrowAfterMs = 100;
    CWorkerPool pool({kGrowAfterMs, 30000});
    Gate gate;
    CPoolWorker stuck(pool, "server");
    CPoolWorker sameServer(pool, "server");
    std::vector<std::unique_ptr<CPoolWorker>> others;
    std::atomic<int> done{0};
    std::atomic<bool> heldRan{false};
    ASSERT_TRUE(stuck.Post([open = gate.open] { open.wait(); }));
    ASSERT_TRUE(stuck.Post([&] { heldRan = true; }));
    ASSERT_TRUE(sameServer.Post([&] { heldRan = true; }));
    // One job after another, as a tick hands them out.
    constexpr int kJobs = 30;
    const auto before = std::chrono::steady_clock::now();
    for (int j = 0; j < kJobs; ++j) {
        if (j < 10)
            others.push_back(std::make_unique<CPoolWorker>(pool));
        CPoolWorker& worker = *others[static_cast<std::size_t>(j % 10)];
        ASSERT_TRUE(worker.Post([&] { ++done; }));
        ASSERT_TRUE(worker.WaitIdle(20000));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kGrowAfterMs * kJobs / 2));
    EXPECT_EQ(done.load(), kJobs);
    EXPECT_FALSE(heldRan);
    EXPECT_TRUE(stuck.Busy());
    EXPECT_TRUE(sameServer.Busy());
    EXPECT_FALSE(sameServer.WaitIdle(50));
    gate.Open();
    EXPECT_TRUE(stuck.WaitIdle(20000));
    EXPECT_TRUE(sameServer.WaitIdle(20000));
    EXPECT_TRUE(heldRan);
}

// A job posted behind a running job of its queue waits for that job, not for a thread: none is
// started for it, however long the running job takes.
TEST(WorkerPoolTest, JobsBehindARunningJobOfTheirQueueStartNoThread) {
    CWorkerPool pool({20, 30000});
    Gate gate;
    CPoolWorker worker(pool, "server");
    CPoolWorker sameServer(pool, "server");
    auto started = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(worker.Post([open = gate.open, started] {
        started->set_value();
        open.wait();
    }));
    started->get_future().wait();
    std::atomic<int> ran{0};
    for (int j = 0; j < 5; ++j) {
        ASSERT_TRUE(worker.Post([&] { ++ran; }));
        ASSERT_TRUE(sameServer.Post([&] { ++ran; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pool.Threads(), 1u);
    gate.Open();
    EXPECT_TRUE(worker.WaitIdle(20000));
    EXPECT_TRUE(sameServer.WaitIdle(20000));
    EXPECT_EQ(ran.load(), 10);
}

// A stop waits its time for the job running and no longer: the job is left to end by itself with
// what it owns, the jobs not started never run, and nothing is taken any more. The pool may go
// before the job ends.
TEST(WorkerPoolTest, AStopLeavesAStuckJobBehindAndDropsTheRest) {
    Gate gate;
    auto owned = std::make_shared<std::atomic<bool>>(false);
    auto droppedRan = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::promise<void>>();
    {
        CWorkerPool pool;
        CPoolWorker worker(pool);
        ASSERT_TRUE(worker.Post([open = gate.open, owned, started] {
            started->set_value();
            open.wait();
            *owned = true;
        }));
        ASSERT_TRUE(worker.Post([droppedRan] { *droppedRan = true; }));
        started->get_future().wait();
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(worker.Stop(100));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_FALSE(worker.Post([droppedRan] { *droppedRan = true; }));
        // A stop with nothing running ends at once.
        CPoolWorker idle(pool);
        EXPECT_TRUE(idle.Stop(0));
    }
    gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return owned->load(); }));
    EXPECT_FALSE(*droppedRan);
}

// Threads that find nothing to do for a while end; a job posted later gets a thread again.
TEST(WorkerPoolTest, IdleThreadsRetire) {
    CWorkerPool pool({20, 50});
    Gate gate;
    CPoolWorker stuck(pool);
    CPoolWorker other(pool);
    ASSERT_TRUE(stuck.Post([open = gate.open] { open.wait(); }));
    ASSERT_TRUE(other.Post([] {}));
    ASSERT_TRUE(other.WaitIdle(20000));
    EXPECT_GE(pool.Threads(), 2u);
    gate.Open();
    ASSERT_TRUE(stuck.WaitIdle(20000));
    EXPECT_TRUE(WaitUntil([&] { return pool.Threads() == 0; }));
    std::atomic<bool> ran{false};
    ASSERT_TRUE(other.Post([&] { ran = true; }));
    EXPECT_TRUE(other.WaitIdle(20000));
    EXPECT_TRUE(ran);
}

} // namespace

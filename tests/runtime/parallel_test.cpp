#include "runtime/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace logutil {
namespace {

TEST(RunParallel, RunsEveryPieceOnceWhateverTheJobs) {
    for (unsigned jobs = 1; jobs <= 9; ++jobs) {
        // Zero pieces must make no call, and counts below the number of jobs leave some jobs
        // without work.
        for (std::size_t count : {0, 1, 2, 7, 8, 100}) {
            std::vector<std::atomic<int>> runs(count);
            runparallel(count, jobs, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i], 1) << "piece " << i << " of " << count << ", " << jobs << " jobs";
            }
        }
    }
}

TEST(RunParallel, ThrowsWhatAPieceThrewOnceTheRestHaveRun) {
    for (unsigned jobs : {1u, 4u}) {
        std::atomic<int> runs = 0;
        EXPECT_THROW(runparallel(20, jobs,
                                 [&](std::size_t i) {
                                     // Counted before the throw, so the failing piece is included:
                                     // one job runs pieces 0, 1, 2 and 3, which makes 4.
                                     ++runs;
                                     if (i == 3) {
                                         throw std::runtime_error("piece 3");
                                     }
                                 }),
                     std::runtime_error);
        // One job stops at the throw as a plain loop does; more finish the pieces they have.
        EXPECT_EQ(runs, jobs == 1 ? 4 : 20) << jobs << " jobs";
    }
}

TEST(RunParallel, NoMoreThreadsThanJobsTakePart) {
    for (unsigned jobs : {2u, 3u, 8u, 3u}) {
        std::mutex guard;
        std::set<std::thread::id> threads;
        runparallel(64, jobs, [&](std::size_t) {
            const std::lock_guard<std::mutex> lock(guard);
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_LE(threads.size(), jobs);
    }
}

// The kept threads serve one call at a time: a call from within a piece, and calls from several
// threads at once, still run every piece once.
TEST(RunParallel, CallsWithinPiecesAndFromSeveralThreadsRunEveryPieceOnce) {
    const auto check = [](unsigned jobs) {
        std::vector<std::atomic<int>> runs(8 * 16);
        runparallel(8, jobs, [&](std::size_t outer) {
            runparallel(16, jobs, [&](std::size_t inner) { ++runs[outer * 16 + inner]; });
        });
        for (const std::atomic<int>& run : runs) {
            EXPECT_EQ(run, 1);
        }
    };
    std::vector<std::thread> callers;
    for (unsigned jobs : {2u, 3u, 4u}) {
        callers.emplace_back(check, jobs);
    }
    check(3);
    for (std::thread& caller : callers) {
        caller.join();
    }
}

// Threads started ahead, from outside a call and from within the pieces of one (as a thread that
// reads a stream starts them while the call it runs in holds the others), serve that call and the
// later ones as the others do: every piece once, never more threads than jobs.
TEST(RunParallel, ThreadsStartedAheadServeTheCallsAsTheOthers) {
    startthreads(3);
    for (unsigned jobs : {2u, 5u, 9u}) {
        std::vector<std::atomic<int>> runs(64);
        std::mutex guard;
        std::set<std::thread::id> threads;
        runparallel(64, jobs, [&](std::size_t i) {
            if (i % 8 == 0) {
                startthreads(jobs + 4);
            }
            ++runs[i];
            const std::lock_guard<std::mutex> lock(guard);
            threads.insert(std::this_thread::get_id());
        });
        for (const std::atomic<int>& run : runs) {
            EXPECT_EQ(run, 1) << jobs << " jobs";
        }
        EXPECT_LE(threads.size(), jobs);
    }
}

TEST(RunParallel, UsesOneTo32JobsByDefault) {
    EXPECT_GE(defaultjobs(), 1u);
    EXPECT_LE(defaultjobs(), 32u);
}

}  // namespace
}  // namespace logutil

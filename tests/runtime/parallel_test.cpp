#include "runtime/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace logutil {
namespace {

TEST(RunParallel, RunsEveryPieceOnceWhateverTheJobs) {
    for (unsigned jobs = 1; jobs <= 9; ++jobs) {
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

TEST(RunParallel, UsesOneTo32JobsByDefault) {
    EXPECT_GE(defaultjobs(), 1u);
    EXPECT_LE(defaultjobs(), 32u);
}

}  // namespace
}  // namespace logutil

#include "runtime/largepages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace logutil {
namespace {

// Grown from the heap to pages of its own and far on, then back: every byte written stays.
TEST(LargePages, AResizedBlockKeepsItsFirstBytesEveryWay) {
    void* block = nullptr;
    std::size_t size = 0;
    const auto fill = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = (from + 4092) / 4093 * 4093; at < to; at += 4093) {
            static_cast<unsigned char*>(block)[at] = static_cast<unsigned char>(at * 7);
        }
    };
    const auto kept = [&](std::size_t to) {
        for (std::size_t at = 0; at < to; at += 4093) {
            if (static_cast<unsigned char*>(block)[at] != static_cast<unsigned char>(at * 7)) {
                return false;
            }
        }
        return true;
    };
    for (const std::size_t next :
         {std::size_t{100}, std::size_t{600} << 10, std::size_t{3} << 20, std::size_t{7} << 20,
          std::size_t{64} << 20, std::size_t{5} << 20, std::size_t{200} << 10}) {
        block = resizelarge(block, size, next);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(kept(std::min(size, next))) << "from " << size << " to " << next << " bytes";
        fill(std::min(size, next), next);
        size = next;
    }
    EXPECT_EQ(resizelarge(block, size, 0), nullptr);
}

// Pages passed in steps are let go, and never a byte not yet passed, whatever the steps and
// wherever they end inside a page; the bytes of a page a step ends in stay until a later step
// passes all of it.
TEST(LargePages, PassedPagesGoAndNothingAfterWhereTheReadingStands) {
    const std::size_t size = std::size_t{6} << 20;
    auto* block = static_cast<unsigned char*>(resizelarge(nullptr, 0, size));
    std::memset(block, 0xab, size);
    const std::size_t start = 1000;
    PagesPassed pages(block + start);
    std::size_t upto = start;
    for (const std::size_t step : {std::size_t{10}, std::size_t{5000}, std::size_t{4096},
                                   std::size_t{1} << 20, std::size_t{12345}, std::size_t{3}}) {
        upto += step;
        pages.passed(block + upto);
        ASSERT_TRUE(std::all_of(block, block + start, [](unsigned char c) { return c == 0xab; }))
            << "before the start, at step " << step;
        ASSERT_TRUE(
            std::all_of(block + upto, block + size, [](unsigned char c) { return c == 0xab; }))
            << "after where the reading stands, at step " << step;
    }
#if defined(__linux__)
    // The whole pages passed read as zeros: they were given back.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t first = (start + page - 1) / page * page;
    const std::size_t last = upto / page * page;
    EXPECT_TRUE(std::all_of(block + first, block + last, [](unsigned char c) { return c == 0; }));
#endif
    resizelarge(block, size, 0);
}

}  // namespace
}  // namespace logutil

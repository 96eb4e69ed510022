/*
 * Checks that a block keeps its contents while resizelarge takes it through growing and shrinking
 * sizes, from 100 bytes up to 64 MiB and back to 200 KiB. After a resize the old bytes are
 * verified first, then the new part is filled for the next step.
 */
#include "runtime/largepages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace logutil {
namespace {

// Grown from the heap to pages of its own and far on, then back: every byte written stays.
TEST(LargePages, AResizedBlockKeepsItsFirstBytesEveryWay) {
    void* block = nullptr;
    std::size_t size = 0;
    const auto fill = [&](std::size_t from, std::size_t to) {
        // Rounds up to the next multiple of 4093, so that fill writes the same offsets that kept
        // reads: from 100 it starts at 4093. The step is just under 4096, so no page of that size
        // is skipped.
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
    for (const std::size_t next : {std::size_t{100}, std::size_t{600} << 10, std::size_t{3} << 20,
                                   std::size_t{7} << 20, std::size_t{64} << 20,
                                   std::size_t{5} << 20, std::size_t{200} << 10}) {
        block = resizelarge(block, size, next);
        ASSERT_NE(block, nullptr);
        // After shrinking, just the bytes below the new size can be checked, hence the smaller of
        // the two.
        ASSERT_TRUE(kept(std::min(size, next))) << "from " << size << " to " << next << " bytes";
        fill(std::min(size, next), next);
        size = next;
    }
    // A size of zero ends the block's life and gives null, so no pointer is left to release.
    EXPECT_EQ(resizelarge(block, size, 0), nullptr);
}

}  // namespace
}  // namespace logutil

/*
 * Pins down the text helpers: searching from a one-based position, taking a middle part, comparing
 * and measuring. They work on bytes, so neither a NUL nor a byte above ASCII gets special
 * treatment.
 */
#include "runtime/text.hpp"

#include <gtest/gtest.h>

#include "support/text.hpp"

namespace logutil {
namespace {

TEST(Text, FindTextGivesOneBasedPositionOrZero) {
    EXPECT_EQ(findtext(1, "abcabc", "bc"), 2);
    // The search starts at the third character and so passes the match at 2, but the result still
    // counts from the start of the text.
    EXPECT_EQ(findtext(3, "abcabc", "bc"), 5);
    EXPECT_EQ(findtext(1, "abc", "C"), 0);
    EXPECT_EQ(findtext(1, "", "a"), 0);
    EXPECT_EQ(findtext(9, "abc", "a"), 0);
}

TEST(Text, MidTextStopsAtTheEndAndNeverTakesANegativeLength) {
    using testing::midtext;
    EXPECT_EQ(midtext("abcdef", 2, 3), "bcd");
    EXPECT_EQ(midtext("abcdef", 5, 10), "ef");
    EXPECT_EQ(midtext("abc", 4, 1), "");
    EXPECT_EQ(midtext("abc", 1, 0), "");
    EXPECT_EQ(midtext("abc", 1, -2), "");
}

TEST(Text, CompareTextOrdersCharacterCodesAsUnsigned) {
    EXPECT_EQ(comparetext("a", "a"), 0);
    EXPECT_EQ(comparetext("", "a"), -1);
    EXPECT_EQ(comparetext("ab", "a"), 1);
    EXPECT_EQ(comparetext("Z", "a"), -1);
    // Compared as text, not as numbers: 1 sorts before 9.
    EXPECT_EQ(comparetext("10.1", "9.1"), -1);
    // High-bit bytes sort after every ASCII character.
    EXPECT_EQ(comparetext("\xe9", "z"), 1);
    // The lengths are given because a plain literal would end at the NUL and both sides would be
    // equal.
    EXPECT_EQ(comparetext(std::string_view("a\0b", 3), std::string_view("a\0c", 3)), -1);
}

TEST(Text, TextLengthCountsBytes) {
    EXPECT_EQ(textlength(""), 0);
    EXPECT_EQ(textlength("\xe9t\xe9"), 3);
}

}  // namespace
}  // namespace logutil

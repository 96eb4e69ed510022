/*
 * Checks the sequence of texts and its slots, mostly by copying the contents out as plain strings
 * and comparing them with a written list. The texts lie around fifteen bytes, the most a slot
 * holds itself, because longer ones are kept outside it and can be shared between sequences. The
 * tests go from filling, resizing and exchanging slots to copies that must stay independent, then
 * to single slots, shared and adopted texts, and the order of texts.
 */
#include "pairs/stringsequence.hpp"

#include <gtest/gtest.h>

#include "support/sequences.hpp"

#include <string>
#include <vector>

namespace logutil {
namespace {

std::vector<std::string> textsof(const StringSequence& sequence) {
    return std::vector<std::string>(sequence.begin(), sequence.end());
}

// The longest text that fits in a slot, the shortest that doesn't, and one of 1,048,576 bytes.
const std::string fifteen(15, 'f');
const std::string sixteen(16, 's');
const std::string huge(1 << 20, 'h');

TEST(StringSequence, HoldsTextsOfEveryLengthInNumberedSlots) {
    StringSequence texts{"", "a", fifteen, sixteen, huge, std::string("\0\xff", 2)};
    texts.push_back(sixteen + "x");
    EXPECT_EQ(slotcount(texts), 7);
    EXPECT_EQ(textsof(texts), (std::vector<std::string>{"", "a", fifteen, sixteen, huge,
                                                        std::string("\0\xff", 2), sixteen + "x"}));
    // Each of these changes the kind of slot: slot 1 goes from inline to long, slot 4 from long to
    // inline.
    texts.set(1, huge + "y");
    texts.set(4, "b");
    EXPECT_EQ(texts[1], huge + "y");
    EXPECT_EQ(texts[4], "b");
    EXPECT_EQ(texts.back(), sixteen + "x");
}

// The upper bound is the last index, not the count: 4 gives five slots and 1 leaves two.
TEST(StringSequence, SetsItsUpperBoundKeepingContentsRecreatesAndErases) {
    StringSequence texts{"a", sixteen, "c"};
    setupperbound(texts, 4);
    EXPECT_EQ(textsof(texts), (std::vector<std::string>{"a", sixteen, "c", "", ""}));
    setupperbound(texts, 1);
    EXPECT_EQ(textsof(texts), (std::vector<std::string>{"a", sixteen}));
    // Slot 2 held "c" before it was given up, and that text must not come back.
    setupperbound(texts, 2);
    EXPECT_EQ(texts[2], "") << "a slot given up and taken again is empty";
    testing::recreate(texts, 2);
    EXPECT_EQ(textsof(texts), (std::vector<std::string>{"", "", ""}));
    texts.clear();
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(slotcount(texts), 0);
}

// The slots go from short, huge, x to huge, short, x and then to huge, x, short, so inline and
// long texts change places in both steps.
TEST(StringSequence, ExchangesTwoSlots) {
    StringSequence texts{"short", huge, "x"};
    testing::exchange(texts, 0, 1);
    testing::exchange(texts, 1, 2);
    EXPECT_EQ(textsof(texts), (std::vector<std::string>{huge, "x", "short"}));
}

// The window keeps a copy of what it shows while the workspace goes on changing its own.
TEST(StringSequence, ACopyNeverSeesAChangeToTheOriginalNorTheOriginalToTheCopy) {
    StringSequence original{"a", sixteen, "c"};
    const StringSequence shown = original;
    StringSequence other = original;
    original.set(0, huge);
    testing::exchange(original, 1, 2);
    original.push_back(sixteen + "!");
    other.set(2, "z");
    EXPECT_EQ(textsof(shown), (std::vector<std::string>{"a", sixteen, "c"}));
    EXPECT_EQ(textsof(original), (std::vector<std::string>{huge, "c", sixteen, sixteen + "!"}));
    EXPECT_EQ(textsof(other), (std::vector<std::string>{"a", sixteen, "z"}));
    // The copy must still reach its long text after the original has let go of its own.
    original.clear();
    EXPECT_EQ(shown[1], sixteen);
}

// Search and combine match short texts in their slots; what a slot holds decides, not its history.
TEST(TextSlot, AnInlineSlotKnowsItsLengthAndEqualTextsAreEqualBytes) {
    for (const std::string& text :
         {std::string(), std::string("a"), std::string("\0", 1), fifteen}) {
        SCOPED_TRACE(text.size());
        const TextSlot slot = TextSlot::inlined(text);
        ASSERT_TRUE(slot.isinline());
        EXPECT_EQ(slot.inlinelength(), text.size());
        // The two words are the whole slot, so a slot rebuilt from them must match byte for byte.
        EXPECT_TRUE(samebytes(slot, TextSlot::fromwords(slot.firstword(), slot.secondword())));
        // "x" differs from every text of the loop, so slot 0 must never match.
        StringSequence texts{"x", text};
        EXPECT_TRUE(samebytes(slot, texts.slot(1)));
        EXPECT_FALSE(samebytes(slot, texts.slot(0)));
    }
    // A text and the same text followed by a zero byte differ in their length.
    EXPECT_FALSE(samebytes(TextSlot::inlined("a"), TextSlot::inlined(std::string("a\0", 2))));
}

// The list is gone at the end of the inner block, so the long texts read afterwards exist only if
// sharetexts keeps them alive. It is called before the slots are placed, since a long slot only
// refers to its text. The text pushed last shows that shared and own texts can stand side by side.
TEST(StringSequence, PlacesSlotsOfAnotherSequenceWhoseTextsItShares) {
    StringSequence found;
    {
        const StringSequence list{"a", huge, sixteen};
        found.sharetexts(list);
        found.pushslot(list.slot(2));
        found.pushslot(list.slot(1));
        found.push_back(sixteen + "own");
    }
    EXPECT_EQ(textsof(found), (std::vector<std::string>{sixteen, huge, sixteen + "own"}));
}

TEST(StringSequence, TakesOverALongTextWithoutCopyingIt) {
    std::string text = huge;
    // Taken before the move, which hands on the buffer of a long string; the same address
    // afterwards proves that no bytes were copied.
    const char* bytes = text.data();
    StringSequence texts;
    texts.pushslot(texts.adopt(std::move(text)));
    EXPECT_EQ(texts[0].data(), bytes);
    EXPECT_EQ(texts[0], huge);
}

// The list is in strictly rising order, so the indexes alone give the expected result for every
// two slots, both ways round and against themselves. Several texts share their first eight bytes
// or more and differ only later: "abcdefghz" comes after the longer "abcdefghijklmnop" because 'z'
// is above 'i' in the ninth place. "\x80" after "\x7f" would fail if bytes were compared as
// signed.
TEST(StringSequence, OrdersTextsByUnsignedByteCodesAProperPrefixFirst) {
    const std::vector<std::string> ordered{"",
                                           std::string("\0", 1),
                                           std::string("\0\0", 2),
                                           "A",
                                           "a",
                                           std::string("a\0", 2),
                                           "ab",
                                           "abcdefgh",
                                           std::string("abcdefgh\0", 9),
                                           "abcdefghijklmno",
                                           "abcdefghijklmnoa",
                                           "abcdefghijklmnop",
                                           "abcdefghijklmnop" + std::string(20, 'z'),
                                           "abcdefghz",
                                           "\x7f",
                                           "\x80",
                                           "\xff"};
    StringSequence texts;
    for (const std::string& text : ordered) {
        texts.push_back(text);
    }
    for (std::size_t a = 0; a < ordered.size(); ++a) {
        for (std::size_t b = 0; b < ordered.size(); ++b) {
            // The result must be exactly -1, 0 or 1, not just of the right sign.
            const int expected = a < b ? -1 : (a == b ? 0 : 1);
            EXPECT_EQ(comparetexts(texts.slot(a), texts.slot(b)), expected)
                << "slots " << a << " and " << b;
        }
    }
}

}  // namespace
}  // namespace logutil

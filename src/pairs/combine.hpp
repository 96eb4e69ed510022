#pragma once

#include <span>

#include "pairs/pairlist.hpp"

namespace logutil {

// Every distinct pair of both lists once, ordered by alias and then by address: what sorting the
// two together by alias and removing duplicates leaves. The result shares the texts of both. On up
// to jobs threads, with the same result whatever jobs is.
PairList combined(const PairList& first, const PairList& second, unsigned jobs = 1);

// The same as combined({}, list) for the pieces of one list that together hold its pairs, such
// as ranges of its file read apart: the pieces are never joined, only their pairs put in order.
PairList combined(std::span<const PairList> pieces, unsigned jobs);

// The same as combined(pairs, list), for a list that is in order with each pair once, such as
// combined gives, and that nothing else shares: the pairs are merged into the list's own slots,
// so nothing as big as the list is made.
PairList mergedinto(const PairList& pairs, PairList list);

// The same on up to jobs threads, for a list of the same kind and pairs in order with each pair
// once: pieces of both are merged at once into a new list, whose slots are then the only ones as
// big as the list that are made.
PairList mergedinto(const PairList& pairs, PairList list, unsigned jobs);

}  // namespace logutil

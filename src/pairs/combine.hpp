#pragma once

#include <span>
#include <vector>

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

// What mergedinto(pairs, combined(pieces, jobs), jobs) gives, for the pieces of one big list (such
// as ranges of its file read apart) and pairs in order with each pair once: the merged list, and
// in fresh the pairs of pairs that the list lacks, in order. Each piece is put in order in its own
// slots on a thread of its own, and the pieces are then merged with pairs in parts at once; the
// pages of the pieces' slots are let go as the merge passes them, so the list is held about once,
// and nothing else as big as it is made but the result. False where that is not the way (one job,
// a small list, pairs not in order with each pair once, a list of one pair alone): the pieces
// then hold the same pairs in another order, for combined and mergedinto.
bool mergedpieces(const PairList& pairs, std::vector<PairList>& pieces, unsigned jobs,
                  PairList& merged, PairList& fresh);

}  // namespace logutil

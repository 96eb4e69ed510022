#pragma once

#include "pairs/pairlist.hpp"

namespace logutil {

// Every distinct pair of both lists once, ordered by alias and then by address: what sorting the
// two together by alias and removing duplicates leaves. The result shares the texts of both.
PairList combined(const PairList& first, const PairList& second);

// The pairs of a list as combining it with no pairs leaves them: each once, in that order. The
// list's own slots are put in order, so that nothing as big as the list is made but the keys its
// pairs are sorted by: for a list that is not shared, such as one read to be merged and written.
PairList ordered(PairList list);

}  // namespace logutil

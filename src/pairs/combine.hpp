#pragma once

#include "pairs/pairlist.hpp"

namespace logutil {

// Every distinct pair of both lists once, ordered by alias and then by address: what sorting the
// two together by alias and removing duplicates leaves. The result shares the texts of both.
PairList combined(const PairList& first, const PairList& second);

// The same as combined(pairs, list), for a list that is in order with each pair once, such as
// combined gives, and that nothing else shares: the pairs are merged into the list's own slots,
// so nothing as big as the list is made.
PairList mergedinto(const PairList& pairs, PairList list);

}  // namespace logutil

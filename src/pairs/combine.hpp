#pragma once

#include "pairs/pairlist.hpp"

namespace logutil {

// Every distinct pair of both lists once, ordered by alias and then by address: what sorting the
// two together by alias and removing duplicates leaves. The result shares the texts of both.
PairList combined(const PairList& first, const PairList& second);

}  // namespace logutil

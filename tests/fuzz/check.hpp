#pragma once

#include <cstdio>
#include <cstdlib>

namespace logutil::fuzzing {

// A broken property aborts with its description: the fuzzer then keeps the input that broke it,
// and a replay of that input fails.
inline void check(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", property);
        std::abort();
    }
}

}  // namespace logutil::fuzzing

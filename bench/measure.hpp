#pragma once

#include <sys/resource.h>

#include <chrono>

namespace logutil::bench {

struct Measured {
    double seconds;
    long peakkb;  // the most the process has ever held resident, in KiB
};

// Wall time of one call, and the process's peak resident memory right after it.
template <class Call>
Measured measure(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {took.count(), usage.ru_maxrss};
}

}  // namespace logutil::bench

#pragma once

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>

namespace logutil::bench {

struct Measured {
    double seconds;
    long peakkb;    // the most the process has ever held resident, in KiB
    long growthkb;  // how far that rose during the call above where it stood before, where known
};

// A field of /proc/self/status in KiB, or -1 where there is none.
inline long statuskb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0) {
            return std::stol(line.substr(name.size()));
        }
    }
    return -1;
}

// Wall time of one call, the process's peak resident memory right after it, and how far the call
// raised it: Linux lets a process reset its high-water mark to what it holds now.
template <class Call>
Measured measure(Call call) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = statuskb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    call();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long high = statuskb("VmHWM:");
    return {took.count(), usage.ru_maxrss, before >= 0 && high >= 0 ? high - before : -1};
}

}  // namespace logutil::bench

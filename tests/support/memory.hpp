#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

#if defined(__unix__)
#include <sys/resource.h>
#endif

// Sanitizers reserve address space of their own, which no limit on it leaves room for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LOGUTIL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define LOGUTIL_SANITIZED 1
#endif
#endif

namespace logutil::testing {

// How far the resident memory of this process rises above where it stood when the watch began.
// Linux keeps a high-water mark in /proc and lets a process reset it; where that cannot be done,
// nothing is measured.
class MemoryWatch {
public:
    MemoryWatch() {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (reset) {
            start_ = field("VmRSS:");
        }
    }

    // Bytes above the start at the highest point since; nothing when it cannot be known.
    std::optional<std::size_t> peakgrowth() const {
        const auto peak = field("VmHWM:");
        if (!start_ || !peak) {
            return std::nullopt;
        }
        return *peak > *start_ ? *peak - *start_ : 0;
    }

private:
    static std::optional<std::size_t> field(const std::string& name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(name, 0) == 0) {
                return std::stoull(line.substr(name.size())) * 1024;  // given in kB
            }
        }
        return std::nullopt;
    }

    std::optional<std::size_t> start_;

    friend bool limitaddressspace(std::size_t extra);
};

// Limits the address space of this process to what it takes now and extra bytes more, so that
// an allocation past that fails as it does on a machine out of memory. For a child process
// (a gtest death test). False where it cannot be done.
inline bool limitaddressspace(std::size_t extra) {
#if defined(__unix__) && !defined(LOGUTIL_SANITIZED)
    const auto size = MemoryWatch::field("VmSize:");
    if (!size) {
        return false;
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = *size + extra;
    return setrlimit(RLIMIT_AS, &limit) == 0;
#else
    (void)extra;
    return false;
#endif
}

}  // namespace logutil::testing

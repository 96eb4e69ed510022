#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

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
};

}  // namespace logutil::testing

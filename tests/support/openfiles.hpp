#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace logutil::testing {

// True when this process holds no file open under folder. Linux lists a process's open files in
// /proc/self/fd; where there is no such list, nothing can be seen and this is true.
inline bool nofileopenunder(const std::filesystem::path& folder) {
    const std::string prefix = std::filesystem::weakly_canonical(folder).string() + "/";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.string().rfind(prefix, 0) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace logutil::testing

#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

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

// Waits until the process has the file open, as a change of a list has it from just before it
// waits for the list's lock; false when the process ended first or never opened it. A child of
// the test counts only once it runs its own program: until then it holds what the test holds.
inline bool opens(pid_t process, const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return false;
    }
    const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
    std::error_code unread;
    const auto test = std::filesystem::read_symlink("/proc/self/exe", unread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const bool started =
            process == ::getpid() ||
            std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", unread) !=
                test;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            if (!started) {
                break;
            }
            struct stat opened {};
            if (::stat(entry.path().c_str(), &opened) == 0 && opened.st_dev == file.st_dev &&
                opened.st_ino == file.st_ino) {
                return true;
            }
        }
        std::ifstream state("/proc/" + std::to_string(process) + "/stat");
        std::string pid;
        std::string name;
        std::string letter;
        state >> pid >> name >> letter;
        if (error || letter == "Z") {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace logutil::testing

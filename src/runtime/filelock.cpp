#include "runtime/filelock.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "runtime/regularfile.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logutil {

namespace {

#if defined(__unix__) || defined(__APPLE__)

FileStamp stampfrom(const struct stat& status) {
#if defined(__APPLE__)
    const auto& modified = status.st_mtimespec;
#else
    const auto& modified = status.st_mtim;
#endif
    return FileStamp{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size),
                     static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec};
}

// The regular file name in folder, opened so that the open cannot wait on a FIFO or a device,
// and made when missing; made tells whether it was. Links at name are followed only when follow
// is set. -1 (errno set) when there is none to be had.
int openforlock(int folder, const std::string& name, bool follow, bool& made, bool& readable) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    for (;;) {
        made = false;
        readable = true;
        int fd = ::openat(folder, name.c_str(), flags);
        if (fd < 0 && errno == EACCES) {
            // A lock needs no reading: a list its user may write but not read is locked so.
            fd = ::openat(folder, name.c_str(), (flags & ~O_RDONLY) | O_WRONLY);
            readable = false;
        }
        if (fd < 0 && errno == ENOENT) {
            fd = ::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, 0666);
            made = fd >= 0;
            struct stat named {};
            if (fd < 0 && errno == EEXIST && follow &&
                ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(named.st_mode)) {
                // A link to a list not made yet: the list is made where it points, and kept, as
                // removing it by the link's name would remove the link.
                fd = ::openat(folder, name.c_str(), flags | O_CREAT, 0666);
            } else if (fd < 0 && errno == EEXIST) {
                continue;  // made by another just now
            }
        }
        if (fd < 0) {
            return -1;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
}

// Whether name in folder is the file open as fd, and how it stands.
bool names(int folder, const std::string& name, bool follow, int fd, struct stat& locked) {
    struct stat named {};
    return ::fstat(fd, &locked) == 0 &&
           ::fstatat(folder, name.c_str(), &named, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

#endif

}  // namespace

std::optional<FileStamp> stampof(const std::string& path) {
    if (path.empty() || namesadrive(path)) {
        return std::nullopt;
    }
#if defined(__unix__) || defined(__APPLE__)
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        return std::nullopt;
    }
    return stampfrom(named);
#else
    std::error_code error;
    const std::filesystem::path named(path);
    const auto size = std::filesystem::file_size(named, error);
    if (error) {
        return std::nullopt;
    }
    const auto modified = std::filesystem::last_write_time(named, error);
    if (error) {
        return std::nullopt;
    }
    return FileStamp{
        0, 0, static_cast<std::int64_t>(size),
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count()};
#endif
}

std::optional<FileStamp> stampof([[maybe_unused]] int fd) {
#if defined(__unix__) || defined(__APPLE__)
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        return std::nullopt;
    }
    return stampfrom(opened);
#else
    return std::nullopt;
#endif
}

FileLock::~FileLock() {
    unlock();
}

FileLock::Outcome FileLock::lock(const std::string& path, std::chrono::milliseconds wait) {
    unlock();
    if (path.empty() || namesadrive(path)) {
        errno = ENOENT;
        return Outcome::failed;
    }
#if defined(__unix__) || defined(__APPLE__)
    return lockat(AT_FDCWD, path, true, wait);
#else
    // No advisory locks on this system: the change goes ahead unguarded, as it always did here.
    (void)wait;
    path_ = path;
    stamp_ = stampof(path).value_or(FileStamp{});
    return Outcome::locked;
#endif
}

FileLock::Outcome FileLock::lockin(int folder, const std::string& name,
                                   std::chrono::milliseconds wait) {
    unlock();
    if (name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return Outcome::failed;
    }
#if defined(__unix__) || defined(__APPLE__)
    return lockat(folder, name, false, wait);
#else
    (void)folder;
    (void)wait;
    errno = ENOSYS;
    return Outcome::failed;
#endif
}

FileLock::Outcome FileLock::lockat([[maybe_unused]] int folder,
                                   [[maybe_unused]] const std::string& name,
                                   [[maybe_unused]] bool follow,
                                   [[maybe_unused]] std::chrono::milliseconds wait) {
#if defined(__unix__) || defined(__APPLE__)
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Short at first, as most holders finish in a moment; never so long that a wait of a few
    // seconds overshoots by much.
    std::chrono::milliseconds pause(1);
    for (;;) {
        bool made = false;
        bool readable = false;
        const int fd = openforlock(folder, name, follow, made, readable);
        if (fd < 0) {
            return Outcome::failed;
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            const auto now = std::chrono::steady_clock::now();
            if (error != EWOULDBLOCK || now >= deadline) {
                ::close(fd);
                errno = error;
                return error == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        struct stat locked {};
        if (names(folder, name, follow, fd, locked)) {
            fd_ = fd;
            folder_ = folder;
            follow_ = follow;
            made_ = made;
            readable_ = readable;
            path_ = name;
            stamp_ = stampfrom(locked);
            return Outcome::locked;
        }
        // The holder before put a new file in this one's place, or removed the file it made.
        ::close(fd);
    }
#else
    return Outcome::failed;
#endif
}

bool FileLock::unchanged() const {
#if defined(__unix__) || defined(__APPLE__)
    struct stat locked {};
    return fd_ >= 0 && names(folder_, path_, follow_, fd_, locked) && stampfrom(locked) == stamp_;
#else
    return stampof(path_) == stamp_;
#endif
}

void FileLock::unlock() {
#if defined(__unix__) || defined(__APPLE__)
    if (fd_ < 0) {
        return;
    }
    // The empty file made to hold the lock goes again when nothing took its place, before the
    // next holder is let in to find it gone.
    struct stat locked {};
    if (made_ && names(folder_, path_, follow_, fd_, locked) && locked.st_size == 0) {
        ::unlinkat(folder_, path_.c_str(), 0);
    }
    ::close(fd_);
    fd_ = -1;
    folder_ = -1;
#endif
    made_ = false;
    readable_ = false;
    path_.clear();
    stamp_ = FileStamp{};
}

}  // namespace logutil

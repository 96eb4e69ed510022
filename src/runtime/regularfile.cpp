/*
 * Opens regular files without waiting on other kinds, and tells which file or place a path stands
 * for by asking the system rather than comparing spellings. On Unix-like systems a file is known
 * by its device and inode numbers, and a place by those of its folder plus a name; elsewhere
 * identities rest on absolute paths and there are no places. Paths that begin with a drive letter
 * are turned down before the file system is asked. Failures come back as null, none, false or an
 * unknown identity, not as error codes.
 */
#include "runtime/regularfile.hpp"

#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logutil {

namespace {

// A link whose target is missing counts as absent, because the status call follows links; only a
// clear "not found" does, and any other failure is other.
enum class Kind { regular, absent, other };

Kind kindof(const std::string& path) {
    if (namesadrive(path)) {
        return Kind::other;
    }
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(path), error);
    switch (status.type()) {
        case std::filesystem::file_type::regular:
            return Kind::regular;
        case std::filesystem::file_type::not_found:
            return Kind::absent;
        default:  // a folder, a FIFO, a device, a socket, or no answer (a link loop)
            return Kind::other;
    }
}

}  // namespace

bool namesadrive([[maybe_unused]] const std::string& path) {
#if defined(_WIN32)
    return false;
#else
    // Compared as plain ASCII letters, so the locale plays no part: "c:x" passes, while "ab:c"
    // fails because its second byte is no colon.
    const auto letter = static_cast<unsigned char>(path.empty() ? 0 : path[0]);
    return path.size() >= 2 && path[1] == ':' &&
           ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'));
#endif
}

// Where the system numbers its files, the open handle alone decides and path is unused, so a
// rename between opening and this call does no harm. A null file or a failed fstat leaves the
// identity unknown. Elsewhere an empty path does the same.
FileIdentity FileIdentity::of([[maybe_unused]] std::FILE* file, const std::string& path) {
    FileIdentity identity;
#if defined(__unix__) || defined(__APPLE__)
    struct stat opened {};
    if (file != nullptr && ::fstat(::fileno(file), &opened) == 0) {
        identity.known_ = true;
        identity.device_ = static_cast<std::uint64_t>(opened.st_dev);
        identity.inode_ = static_cast<std::uint64_t>(opened.st_ino);
    }
#else
    std::error_code error;
    // Made absolute now, so that a later change of the working directory does not alter which file
    // is meant.
    identity.path_ = std::filesystem::absolute(std::filesystem::path(path), error).string();
    identity.known_ = !error && !path.empty();
#endif
    (void)path;
    return identity;
}

FileIdentity FileIdentity::ofpath(const std::string& path) {
    FileIdentity identity;
    if (path.empty() || namesadrive(path)) {
        return identity;
    }
#if defined(__unix__) || defined(__APPLE__)
    struct stat named {};
    // stat follows links, so a link gives the numbers of its target; a missing file leaves the
    // identity unknown.
    if (::stat(path.c_str(), &named) == 0) {
        identity.known_ = true;
        identity.device_ = static_cast<std::uint64_t>(named.st_dev);
        identity.inode_ = static_cast<std::uint64_t>(named.st_ino);
    }
#else
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(path), error)) {
        identity.path_ = std::filesystem::absolute(std::filesystem::path(path), error).string();
        identity.known_ = !error;
    }
#endif
    return identity;
}

// The path is looked up afresh on each call, so the answer can change as files are moved. Both
// numbers must agree, since an inode number is unique only within its device.
bool FileIdentity::isnamedby(const std::string& path) const {
    if (!known_ || path.empty() || namesadrive(path)) {
        return false;
    }
#if defined(__unix__) || defined(__APPLE__)
    struct stat named {};
    return ::stat(path.c_str(), &named) == 0 &&
           static_cast<std::uint64_t>(named.st_dev) == device_ &&
           static_cast<std::uint64_t>(named.st_ino) == inode_;
#else
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(path), std::filesystem::path(path_),
                                       error) &&
           !error;
#endif
}

std::optional<FilePlace> fileplace([[maybe_unused]] const std::string& path) {
#if defined(__unix__) || defined(__APPLE__)
    if (path.empty() || namesadrive(path)) {
        return std::nullopt;
    }
    // Links at the end are followed by hand, so that one to a file not made yet gives the place
    // the file will be made in; the system's own limit on links followed bounds the hops.
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat named {};
        // A path with nothing there ends the walk as well: its folder may still exist, and that is
        // enough for a place.
        if (::lstat(at.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) {
            break;
        }
        // Forty links are followed and a forty-first gives no place, which also ends a loop of
        // links.
        if (hops == 40) {
            return std::nullopt;
        }
        // One byte more than the link's reported length: readlink cuts a long target short without
        // an error, so a full buffer means the target may be incomplete.
        std::string target(static_cast<std::size_t>(named.st_size) + 1, '\0');
        const ssize_t size = ::readlink(at.c_str(), target.data(), target.size());
        if (size < 0 || static_cast<std::size_t>(size) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(size));
        const std::size_t slash = at.rfind('/');
        // A relative target counts from the folder that holds the link: "logs/now" pointing to
        // "a.txt" becomes "logs/a.txt", while a target that begins with a slash replaces the whole
        // path.
        at = target.starts_with('/') || slash == std::string::npos
                 ? target
                 : at.substr(0, slash + 1) + target;
    }
    const std::size_t slash = at.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "logs/a.txt" gives "logs"; without the middle
    // case a file in the root would get an empty folder name.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : at.substr(0, slash);
    struct stat held {};
    // stat follows links in the folder's path, so different routes to one folder give the same
    // numbers.
    if (::stat(folder.c_str(), &held) != 0 || !S_ISDIR(held.st_mode)) {
        return std::nullopt;
    }
    return FilePlace{static_cast<std::uint64_t>(held.st_dev),
                     static_cast<std::uint64_t>(held.st_ino),
                     slash == std::string::npos ? at : at.substr(slash + 1)};
#else
    return std::nullopt;
#endif
}

bool regularorabsent(const std::string& path) {
    return !path.empty() && kindof(path) != Kind::other;
}

std::FILE* openregularfile(const std::string& path, FileMode mode) {
    if (path.empty()) {
        return nullptr;
    }
    const Kind kind = kindof(path);
    // An absent file is no obstacle to output or append, which create it.
    if (kind == Kind::other || (kind == Kind::absent && mode == FileMode::input)) {
        return nullptr;
    }
    // fdopen does not empty a file for "wb", so on the descriptor route the emptying is left to
    // ftruncate.
    const char* how = mode == FileMode::input ? "rb" : mode == FileMode::output ? "wb" : "ab";
#if defined(__unix__) || defined(__APPLE__)
    // The path may have changed since it was looked at: the open must not wait for a writer or a
    // reader of a FIFO, and what it opened is looked at again before it is used. A file opened
    // for output is only emptied once it is known to be a regular one.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= mode == FileMode::input    ? O_RDONLY
             : mode == FileMode::output ? O_WRONLY | O_CREAT
                                        : O_WRONLY | O_CREAT | O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat opened {};
    // The order matters, as each step runs only if those before it succeeded: the kind is checked
    // first, then blocking mode is restored for ordinary reads and writes, and the file is emptied
    // last, so a failure earlier on leaves its contents alone.
    const bool usable = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
                        (mode != FileMode::output || ::ftruncate(fd, 0) == 0);
    std::FILE* file = usable ? ::fdopen(fd, how) : nullptr;
    // Once fdopen succeeds the stream owns the descriptor and fclose will close it; until then it
    // must be closed here or it leaks.
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
#else
    return std::fopen(path.c_str(), how);
#endif
}

}  // namespace logutil

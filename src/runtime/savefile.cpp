#include "runtime/savefile.hpp"

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "runtime/regularfile.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <filesystem>
#include <fstream>
#endif

namespace logutil {

PathParts splitpath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

namespace {

constexpr std::string_view temporarymark = ".saving-";
constexpr std::size_t temporaryletters = 6;

}  // namespace

bool istemporaryof(std::string_view candidate, std::string_view name) {
    if (candidate.size() != name.size() + temporarymark.size() + temporaryletters ||
        !candidate.starts_with(name) ||
        candidate.substr(name.size(), temporarymark.size()) != temporarymark) {
        return false;
    }
    for (const char c : candidate.substr(name.size() + temporarymark.size())) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

namespace {

std::string systemreason(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

bool failed(std::string* problem, const std::string& reason) {
    if (problem != nullptr) {
        *problem = reason;
    }
    return false;
}

// The list's name, a mark and six letters or digits, so that a leftover of a write that was cut
// short is known as this list's, and never taken for a file of the user's.
std::string temporaryname(const std::string& name) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string result = name + std::string(temporarymark);
    for (std::size_t i = 0; i < temporaryletters; ++i) {
        result += letters[pick(random)];
    }
    return result;
}

}  // namespace

#if defined(__unix__) || defined(__APPLE__)

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FolderHandle::open(const std::string& path, std::string* problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failed(problem, systemreason(errno));
    }
    *this = FolderHandle();
    fd_ = fd;
    return true;
}

namespace {

// The old file's owner, group and mode, which the new file takes where the system lets it, as an
// editor does, so that saving as another user (root) does not take the list from its owner.
class Keeper {
public:
    Keeper(int folder, const std::string& name) {
        known_ = ::fstatat(folder, name.c_str(), &old_, AT_SYMLINK_NOFOLLOW) == 0;
    }

    bool known() const { return known_; }
    bool isregular() const { return S_ISREG(old_.st_mode); }

    // Made for the owner alone while an old file is kept to, so that nobody the old file kept out
    // opens the new one before it has the old one's mode; a new list is made as any new file is.
    mode_t creationmode() const { return known_ ? 0600 : 0666; }

    // False when the new file would let more users read or write it than the old one did.
    bool apply(int fd) const {
        if (!known_) {
            return true;
        }
        // A user may give a file a group of their own but not an owner other than themselves.
        if (::fchown(fd, old_.st_uid, old_.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old_.st_gid);
        }
        // After the owner: a change of owner clears the set-user and set-group bits.
        const mode_t wanted = old_.st_mode & 07777;
        if (::fchmod(fd, wanted) == 0) {
            return true;
        }
        // Where modes cannot be set (some file systems fix them for every file), the new file is
        // as good as the old while it grants nothing the old one did not.
        struct stat now {};
        return ::fstat(fd, &now) == 0 && (now.st_mode & 07777 & ~wanted) == 0;
    }

private:
    struct stat old_ {};
    bool known_ = false;
};

bool writeall(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t wrote = ::write(fd, contents.data(), contents.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// An open file with no name yet, or with a temporary one beside the old file, closed (and its
// temporary name removed) unless it has been put in place.
class NewFile {
public:
    NewFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~NewFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!temporary_.empty()) {
            ::unlinkat(folder_, temporary_.c_str(), 0);
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Unnamed where the system and the file system make such files: a program killed before the
    // rename then leaves nothing behind. Else named beside the old file.
    bool create(mode_t mode) {
#if defined(O_TMPFILE)
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            return true;
        }
        // Any other failure (no room, no right to write in the folder) a named file meets too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            return false;
        }
#endif
        return createnamed(mode);
    }

    int fd() const {
        return fd_;
    }

    // Takes the old file's place in one rename: the unnamed file is given a temporary name first,
    // since a link cannot replace a name that is there.
    bool putinplace() {
        if (temporary_.empty() && !nametemporary()) {
            return false;
        }
        if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
            return false;
        }
        temporary_.clear();
        return true;
    }

private:
    bool createnamed(mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temporaryname(name_);
            fd_ = ::openat(folder_, candidate.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                temporary_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    bool nametemporary() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temporaryname(name_);
            // Through /proc, as any user may link their own unnamed file; with the empty path
            // where /proc is not there, which only a privileged program may do.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            int linked =
                ::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW);
#if defined(AT_EMPTY_PATH)
            if (linked != 0 && errno == ENOENT) {
                linked = ::linkat(fd_, "", folder_, candidate.c_str(), AT_EMPTY_PATH);
            }
#endif
            if (linked == 0) {
                temporary_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    int folder_;
    std::string name_;
    int fd_ = -1;
    std::string temporary_;
};

}  // namespace

bool replacefilein(const FolderHandle& folder, const std::string& name, std::string_view contents,
                   FileStamp* written, std::string* problem,
                   const std::function<bool()>& beforeplace) {
    if (!folder.isopen()) {
        return failed(problem, systemreason(EBADF));
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return failed(problem, "it is not a regular file");
    }
    // Only a regular file is replaced: a FIFO, a device, a socket, a folder or a link at the name
    // stays what it is.
    const Keeper keeper(folder.handle(), name);
    if (keeper.known() && !keeper.isregular()) {
        return failed(problem, "it is not a regular file");
    }
    // A file its owner made read-only is not replaced, though the folder would let it be.
    if (keeper.known() && ::faccessat(folder.handle(), name.c_str(), W_OK, AT_EACCESS) != 0) {
        return failed(problem, systemreason(errno));
    }
    NewFile file(folder.handle(), name);
    if (!file.create(keeper.creationmode())) {
        return failed(problem, systemreason(errno));
    }
    if (!keeper.apply(file.fd())) {
        return failed(problem, "the new file could not be kept to the old one's rights");
    }
    // On disk before it takes the old one's place, so that a crash leaves the old list or the
    // whole new one, never a truncated one.
    if (!writeall(file.fd(), contents) || ::fsync(file.fd()) != 0) {
        return failed(problem, systemreason(errno));
    }
    // Nothing after the last write changes the file's size or time: moving it into place does not.
    const auto stamp = stampof(file.fd());
    if (beforeplace && !beforeplace()) {
        return failed(problem, "it changed while it was replaced");
    }
    if (!file.putinplace()) {
        return failed(problem, systemreason(errno));
    }
    // The rename on disk too. The new list is in place whatever this says, so a failure here is
    // not reported as a list left as it was.
    ::fsync(folder.handle());
    if (written != nullptr) {
        *written = stamp.value_or(FileStamp{});
    }
    return true;
}

void removeleftovers(const FolderHandle& folder, const std::string& name) {
    const int copy = folder.isopen() ? ::dup(folder.handle()) : -1;
    DIR* entries = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (entries == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        struct stat left {};
        // Only a regular file of this user's: another's is not this program's leftover.
        if (istemporaryof(entry->d_name, name) &&
            ::fstatat(folder.handle(), entry->d_name, &left, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(left.st_mode) && left.st_uid == ::geteuid()) {
            ::unlinkat(folder.handle(), entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

namespace {

// The file path names, its links followed to the last one's target (which need not exist yet), so
// that the file is replaced and the links stay as they are.
bool followlinks(std::string& path, std::string* problem) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) {
            return true;
        }
        std::string target(static_cast<std::size_t>(named.st_size > 0 ? named.st_size : 256), '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0) {
                return failed(problem, systemreason(errno));
            }
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.empty() || target.front() == '/') {
            path = target;
        } else {
            const PathParts parts = splitpath(path);
            path = (parts.folder == "/" ? std::string() : parts.folder) + '/' + target;
        }
    }
    return failed(problem, systemreason(ELOOP));
}

}  // namespace

bool replacefile(const std::string& path, std::string_view contents, FileStamp* written,
                 std::string* problem, const std::function<bool()>& beforeplace) {
    if (!regularorabsent(path)) {
        return failed(problem, "it is not a regular file");
    }
    std::string target = path;
    if (!followlinks(target, problem)) {
        return false;
    }
    const PathParts parts = splitpath(target);
    FolderHandle folder;
    if (!folder.open(parts.folder, problem)) {
        return false;
    }
    return replacefilein(folder, parts.name, contents, written, problem, beforeplace);
}

#else

// Where there are no folder handles, the folder is named again by its path.
FolderHandle::~FolderHandle() = default;
FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}
bool FolderHandle::open(const std::string&, std::string* problem) {
    return failed(problem, systemreason(ENOSYS));
}
void removeleftovers(const FolderHandle&, const std::string&) {}

bool replacefilein(const FolderHandle&, const std::string&, std::string_view, FileStamp*,
                   std::string* problem, const std::function<bool()>&) {
    return failed(problem, systemreason(ENOSYS));
}

bool replacefile(const std::string& path, std::string_view contents, FileStamp* written,
                 std::string* problem, const std::function<bool()>& beforeplace) {
    if (!regularorabsent(path)) {
        return failed(problem, "it is not a regular file");
    }
    const std::filesystem::path target(path);
    const std::filesystem::path temporary(temporaryname(path));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return failed(problem, systemreason(errno));
        }
    }
    std::error_code error;
    if (beforeplace && !beforeplace()) {
        std::filesystem::remove(temporary, error);
        return failed(problem, "it changed while it was replaced");
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return failed(problem, error.message());
    }
    if (written != nullptr) {
        *written = stampof(path).value_or(FileStamp{});
    }
    return true;
}

#endif

}  // namespace logutil

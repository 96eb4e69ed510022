#include "runtime/savefile.hpp"

#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include "runtime/regularfile.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logutil {

namespace {

// The new file takes the old one's owner, group and mode where the system lets it, as an editor
// does, so that saving as another user (root) does not take the list from its owner.
class Keeper {
public:
    explicit Keeper(const std::string& path) {
#if defined(__unix__) || defined(__APPLE__)
        known_ = ::stat(path.c_str(), &old_) == 0;
#else
        (void)path;
#endif
    }

    // False when the new file would let more users read or write it than the old one did.
    bool apply([[maybe_unused]] int fd) const {
#if defined(__unix__) || defined(__APPLE__)
        if (!known_ || fd < 0) {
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
#else
        return true;
#endif
    }

private:
#if defined(__unix__) || defined(__APPLE__)
    struct stat old_ {};
    bool known_ = false;
#endif
};

}  // namespace

bool replacefile(const std::string& path, std::string_view contents, FileStamp* written,
                 std::string* problem, const std::function<bool()>& beforeplace) {
    const auto failed = [&](const std::string& reason) {
        if (problem != nullptr) {
            *problem = reason;
        }
        return false;
    };
    // Only a regular file is replaced: a FIFO, a device or a socket at the path stays what it is.
    if (!regularorabsent(path)) {
        return failed("it is not a regular file");
    }
    const Keeper keeper(path);
    QSaveFile file(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        // The system's reason where there is one: Qt's words for a file it may not replace name
        // the path again.
        return failed(errno != 0 ? std::strerror(errno) : file.errorString().toStdString());
    }
    if (!keeper.apply(file.handle())) {
        file.cancelWriting();
        return failed("the new file could not be kept to the old one's rights");
    }
    const auto size = static_cast<qint64>(contents.size());
    if (file.write(contents.data(), size) != size || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        return failed(reason);
    }
    // Nothing after the last write changes the file's size or time: moving it into place does not.
    const auto stamp = stampof(file.handle());
    if (beforeplace && !beforeplace()) {
        file.cancelWriting();
        return failed("the file changed while it was replaced");
    }
    if (!file.commit()) {
        return failed(file.errorString().toStdString());
    }
    if (written != nullptr) {
        *written = stamp.value_or(stampof(path).value_or(FileStamp{}));
    }
    return true;
}

}  // namespace logutil

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace logutil {

// What a file is at one moment, as far as the system tells without reading it: which file, its
// size and when it was last changed. A change in place, or another file put in its place, gives
// another stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds

    // True when both are one file, whatever it holds; never where the system gives no numbers
    // for a file (inode 0).
    bool issamefile(const FileStamp& other) const {
        return inode != 0 && device == other.device && inode == other.inode;
    }
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file path names, with its links followed; none when it names no file.
std::optional<FileStamp> stampof(const std::string& path);
// The stamp of the file open as the descriptor fd; none where the system gives none.
std::optional<FileStamp> stampof(int fd);

// An exclusive advisory lock on a file, which every change of the file holds from before it reads
// the file until the new file has taken the old one's place, so that two changes never start from
// the same contents and neither is lost. The lock is on the file itself and leaves nothing beside
// it. Since a finished change puts a new file in the old one's place, a lock granted on a file
// that the path no longer names is given back, and the file the path names now is locked instead.
class FileLock {
public:
    enum class Outcome { locked, busy, failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks the regular file at path, waiting up to wait while another holds it: busy when it is
    // still held then, failed (errno says why) when it cannot be opened or is no regular file. A
    // missing file is made, empty, so there is one to lock; unlocking removes it again when no
    // new file has taken its place.
    Outcome lock(const std::string& path, std::chrono::milliseconds wait);
    // As lock, for the file named name in the folder open as the descriptor folder (which stays
    // the caller's, and must outlive the lock). A link at name is never followed: it fails (errno
    // ELOOP), as the file the folder holds there is the one meant, whatever a link points at.
    Outcome lockin(int folder, const std::string& name, std::chrono::milliseconds wait);

    // The file as it was when the lock was granted; only while locked.
    const FileStamp& stamp() const { return stamp_; }
    // True when the lock made the file, as none was there.
    bool madefile() const { return made_; }
    // The locked file, open for reading where it may be read (-1 where it may only be written, or
    // the system has no locks): what is read through it is the file locked, whatever the path
    // names by then.
    int descriptor() const { return readable_ ? fd_ : -1; }

    // True while the path still names the locked file and that file is as it was when the lock
    // was granted: no program that takes no lock has changed it, moved it or put another in its
    // place since.
    bool unchanged() const;

    void unlock();

private:
    Outcome lockat(int folder, const std::string& name, bool follow,
                   std::chrono::milliseconds wait);

    int fd_ = -1;
    int folder_ = -1;
    bool follow_ = true;
    bool made_ = false;
    bool readable_ = false;
    std::string path_;
    FileStamp stamp_;
};

}  // namespace logutil

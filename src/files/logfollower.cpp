/*
 * Each call of look catches up with a growing log: it reads on in the file held open, notices when
 * that file was cut short, and then checks whether the path now leads to another file and moves
 * over to it. The bytes read go first to the tap, if one is set, and then through take, which
 * joins them into lines and hands over the wanted ones. The unfinished line and its flags outlive
 * a call, so a line may arrive in several looks. On Linux a watch of the folder collects change
 * events; look only empties them and judges by the file itself.
 */
#include "files/logfollower.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace logutil {

namespace {

constexpr std::size_t readsize = std::size_t{1} << 16;

bool islineend(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

LogFollower::LogFollower(std::string path, bool fromstart, std::size_t keyat, char key)
    : path_(std::move(path)), fromstart_(fromstart), keyat_(keyat), key_(key), buffer_(readsize) {
    // "logs/a.log" gives the folder "logs", "/a.log" gives "/", and a bare "a.log" gives ".", so
    // there is a folder to watch in each case.
    const std::size_t slash = path_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
#if defined(__linux__)
    // When this fails notify_ is negative, and watchfolder and drainchanges do nothing; look still
    // finds changes by reading.
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#endif
    watchfolder();
}

LogFollower::~LogFollower() {
    closefile();
    if (notify_ >= 0) {
        ::close(notify_);
    }
}

void LogFollower::watchfolder() {
#if defined(__linux__)
    // The folder rather than the file: a rotation puts a new file in the old one's place, and a
    // log deleted and made again is a new file too, which a watch of the old one never sees.
    if (notify_ >= 0 && folderwatch_ < 0) {
        // A failed watch leaves folderwatch_ negative, so the next look tries again.
        folderwatch_ =
            inotify_add_watch(notify_, folder_.c_str(),
                              IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    }
#endif
}

// Runs before watchfolder in look, so that a watch found ended here is made anew in the same call.
// The descriptor does not block: a read with nothing queued fails and ends the loop.
void LogFollower::drainchanges() {
#if defined(__linux__)
    if (notify_ < 0) {
        return;
    }
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(notify_, events, sizeof events);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            // A folder moved or deleted ends its watch; it is made again once the folder is back.
            if (event.wd == folderwatch_ && (event.mask & IN_IGNORED) != 0) {
                folderwatch_ = -1;
            }
            // Events vary in length: the name that follows the fixed part takes event.len bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
#endif
}

void LogFollower::restartline() {
    line_.clear();
    skipping_ = false;
    aftercr_ = false;
    toolong_ = false;
}

void LogFollower::closefile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Tells of trouble once; unreadable_ keeps later looks quiet until a file is opened again.
void LogFollower::cannotread(const std::string& reason, std::vector<Notice>& notices) {
    if (!unreadable_) {
        unreadable_ = true;
        notices.push_back(Notice{Notice::Kind::cannotread, reason});
    }
}

void LogFollower::take(std::string_view bytes, const std::function<void(std::string_view)>& online,
                       std::vector<Notice>& notices) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // CR LF counts as one line end even when split between reads: "a\r" and then "\nb\n" give
        // "a" and "b", with no empty line between.
        if (aftercr_) {
            aftercr_ = false;
            if (bytes[at] == '\n') {
                ++at;
                continue;
            }
        }
        if (islineend(bytes[at])) {
            if (!skipping_) {
                // Without a line end nothing is handed over; the part read so far waits in line_
                // for the next bytes.
                online(line_);
            } else if (toolong_) {
                notices.push_back(Notice{Notice::Kind::toolong, {}});
            }
            aftercr_ = bytes[at] == '\r';
            line_.clear();
            skipping_ = false;
            toolong_ = false;
            ++at;
            continue;
        }
        const std::size_t end = static_cast<std::size_t>(
            std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), islineend) -
            bytes.begin());
        std::string_view run = bytes.substr(at, end - at);
        at = end;
        if (skipping_) {
            continue;
        }
        if (line_.empty()) {
            // What a writer still at its old offset leaves before its next line once the log was
            // cut short under it: a hole that reads as NUL bytes.
            const std::size_t text = run.find_first_not_of('\0');
            run = text == std::string_view::npos ? std::string_view() : run.substr(text);
        }
        line_ += run;
        // Judged as soon as the line reaches the key's place, so an unwanted line is not gathered
        // to its end. With keyat_ 2 and key_ '/', "ab/" goes on, "abc" is dropped without a
        // notice, and a line that ends at "ab" is still handed over.
        if (keyat_ < line_.size() && line_[keyat_] != key_) {
            skipping_ = true;
            line_.clear();
        } else if (line_.size() > longestline) {
            skipping_ = true;
            toolong_ = true;
            line_.clear();
        }
    }
}

bool LogFollower::readon(const std::function<void(std::string_view)>& online,
                         std::vector<Notice>& notices) {
    for (;;) {
        // Reads at offset_, leaving the descriptor's own position out of it.
        const ssize_t got =
            ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            cannotread(std::strerror(errno), notices);
            return false;
        }
        if (got == 0) {
            return true;
        }
        offset_ += static_cast<std::uint64_t>(got);
        if (tap_ != nullptr) {
            tap_->bytes(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
        }
        take(std::string_view(buffer_.data(), static_cast<std::size_t>(got)), online, notices);
    }
}

std::vector<LogFollower::Notice> LogFollower::look(
    const std::function<void(std::string_view line)>& online) {
    std::vector<Notice> notices;
    drainchanges();
    watchfolder();
    if (fd_ >= 0) {
        // What was written to the file held, even once it has been renamed away, comes first.
        readon(online, notices);
        struct stat held {};
        // A file shorter than what was read of it has been cut: with offset_ 5000 and a size of
        // 1200, reading starts again at 0 and the half line kept from before is dropped.
        if (::fstat(fd_, &held) == 0 && static_cast<std::uint64_t>(held.st_size) < offset_) {
            offset_ = 0;
            restartline();
            notices.push_back(Notice{Notice::Kind::truncated, {}});
            if (tap_ != nullptr) {
                tap_->began(fd_, 0);
            }
            readon(online, notices);
        }
    }
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) {
        // A log renamed away may still be written until its writer opens the new one; it is
        // held until a file takes its name.
        if (fd_ >= 0 && errno == ENOENT) {
            if (!gone_) {
                gone_ = true;
                notices.push_back(Notice{Notice::Kind::gone, {}});
            }
        } else {
            cannotread(std::strerror(errno), notices);
        }
        // Even a failed first look ends the start from the end: a log that appears later is read
        // from its first byte.
        firstopen_ = false;
        return notices;
    }
    // Device and inode together tell a file, whatever its name; the same pair means there is
    // nothing to move over to.
    if (fd_ >= 0 && static_cast<std::uint64_t>(named.st_dev) == device_ &&
        static_cast<std::uint64_t>(named.st_ino) == inode_) {
        return notices;
    }
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging; the check below then
    // turns it down.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        cannotread(std::strerror(errno), notices);
        firstopen_ = false;
        return notices;
    }
    struct stat opened {};
    // Asks the descriptor, not the path, which may name another file by now.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        cannotread("it is not a regular file", notices);
        firstopen_ = false;
        return notices;
    }
    // Taken before closefile, which clears fd_.
    const bool replaced = fd_ >= 0;
    gone_ = false;
    closefile();
    fd_ = fd;
    device_ = static_cast<std::uint64_t>(opened.st_dev);
    inode_ = static_cast<std::uint64_t>(opened.st_ino);
    restartline();
    offset_ = 0;
    if (firstopen_ && !fromstart_ && opened.st_size > 0) {
        // From the end: the line being written there is passed over, as its start was never read.
        offset_ = static_cast<std::uint64_t>(opened.st_size);
        char last = 0;
        if (::pread(fd_, &last, 1, opened.st_size - 1) == 1) {
            // After a last byte 'x' the rest of that line is skipped, without a notice as toolong_
            // is false; after '\r' a following '\n' is swallowed.
            skipping_ = !islineend(last);
            aftercr_ = last == '\r';
        }
    }
    firstopen_ = false;
    if (tap_ != nullptr) {
        tap_->began(fd_, offset_);
    }
    // One notice at most: the end of trouble is told in preference to a replacement, and an
    // untroubled first open tells nothing.
    if (unreadable_) {
        unreadable_ = false;
        notices.push_back(Notice{Notice::Kind::opened, {}});
    } else if (replaced) {
        notices.push_back(Notice{Notice::Kind::replaced, {}});
    }
    readon(online, notices);
    return notices;
}

}  // namespace logutil

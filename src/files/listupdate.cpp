#include "files/listupdate.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/filerange.hpp"
#include "runtime/regularfile.hpp"
#include "runtime/savefile.hpp"

namespace logutil {

namespace {

// True when the locked file holds exactly contents; read only when the sizes agree.
bool holds(const FileLock& lock, std::string_view contents) {
    if (lock.descriptor() < 0 || lock.stamp().size != static_cast<std::int64_t>(contents.size())) {
        return false;
    }
    RangeSource file(fileat(lock.descriptor()), 0, RangeSource::toend);
    char buffer[1 << 16];
    std::size_t at = 0;
    for (;;) {
        const std::ptrdiff_t got = file.read(buffer, sizeof buffer);
        if (got <= 0) {
            return got == 0 && at == contents.size();
        }
        const auto size = static_cast<std::size_t>(got);
        if (at + size > contents.size() || std::memcmp(buffer, contents.data() + at, size) != 0) {
            return false;
        }
        at += size;
    }
}

}  // namespace

ListResult updatelist(const std::string& path, const ListChange& change) {
    ListResult result;
    if (change.kept != nullptr) {
        if (const std::string* log = change.kept->namedby(path)) {
            result.outcome = ListOutcome::islog;
            result.problem = *log;
            return result;
        }
    }
    for (int tried = 0; tried < change.tries; ++tried) {
        // Given back before the caller tells of the outcome, as a message may wait on a person.
        FileLock lock;
        switch (lock.lock(path, change.wait)) {
            case FileLock::Outcome::locked:
                break;
            case FileLock::Outcome::busy:
                result.outcome = ListOutcome::busy;
                return result;
            case FileLock::Outcome::failed:
                result.outcome = ListOutcome::failed;
                result.problem = namesadrive(path) ? "this system has no drive letters"
                                 : errno == EINVAL ? "it is not a regular file"
                                                   : std::strerror(errno);
                return result;
        }
        // The empty file made to hold the lock stands for a list not made yet.
        const bool missing = lock.madefile();
        const std::optional<FileStamp> found =
            missing ? std::nullopt : std::optional<FileStamp>(lock.stamp());
        if (change.expects && !change.expects(found)) {
            result.outcome = ListOutcome::changed;
            return result;
        }
        ListContents made;
        if (missing) {
            made = change.make(nullptr);
        } else if (lock.descriptor() >= 0) {
            const ReadAt file = fileat(lock.descriptor());
            made = change.make(&file);
        } else {
            // Where the lock could not read the file: opened by its path, the system refusing
            // it as it refused the lock's read.
            std::FILE* opened = openregularfile(path, FileMode::input);
            const int error = errno;
            const ReadAt file = [&](char* buffer, std::size_t size, std::uint64_t offset) {
                if (opened == nullptr ||
                    std::fseek(opened, static_cast<long>(offset), SEEK_SET) != 0) {
                    errno = opened == nullptr ? error : errno;
                    return std::ptrdiff_t{-1};
                }
                const std::size_t got = std::fread(buffer, 1, size, opened);
                return got == 0 && std::ferror(opened) != 0 ? std::ptrdiff_t{-1}
                                                            : static_cast<std::ptrdiff_t>(got);
            };
            made = change.make(&file);
            if (opened != nullptr) {
                std::fclose(opened);
            }
        }
        if (made.kind == ListContents::Kind::decline) {
            result.outcome = ListOutcome::declined;
            return result;
        }
        // An update that changes nothing leaves the file alone: its links, its time and every
        // copy made of it by time stay as they are.
        if (!missing && (made.kind == ListContents::Kind::nochange || holds(lock, made.contents))) {
            result.outcome = ListOutcome::unchanged;
            result.stamp = lock.stamp();
            return result;
        }
        bool interfered = false;
        const auto unchanged = [&] {
            interfered = !lock.unchanged();
            return !interfered;
        };
        if (replacefile(path, made.contents, &result.stamp, &result.problem, unchanged)) {
            result.outcome = ListOutcome::written;
            result.problem.clear();
            return result;
        }
        if (!interfered) {
            result.outcome = ListOutcome::failed;
            return result;
        }
        // A program that takes no lock changed the list since it was read: start again from
        // what it left.
    }
    result.outcome = change.tries > 1 ? ListOutcome::interfered : ListOutcome::changed;
    result.problem.clear();
    return result;
}

}  // namespace logutil

#include "files/listupdate.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#if defined(__unix__) || defined(__APPLE__)

// The user's name for uid, or the number where there is none.
std::string username(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    return user != nullptr ? std::string(user->pw_name) : std::to_string(uid);
}

// What a user other than root could change the entry name of the folder at (a real folder, no
// link on the way) through, told as "nobody" or "the group games": a folder of another user's,
// or one another group or everyone may write to, unless it is sticky and the entry there is
// root's (only an entry's owner may move or remove it then). Empty when only root can.
std::string othercanchange(const std::string& at, const std::string& name) {
    struct stat folder {};
    if (::stat(at.c_str(), &folder) != 0) {
        return {};  // the lookup that follows fails with the system's reason
    }
    if (folder.st_uid != 0) {
        return username(folder.st_uid);
    }
    const bool groupwrites = (folder.st_mode & S_IWGRP) != 0 && folder.st_gid != 0;
    if (groupwrites) {
        const group* owners = ::getgrgid(folder.st_gid);
        return "the group " +
               (owners != nullptr ? std::string(owners->gr_name) : std::to_string(folder.st_gid));
    }
    if ((folder.st_mode & S_IWOTH) == 0) {
        return {};
    }
    struct stat entry {};
    const std::string next = at == "/" ? "/" + name : at + "/" + name;
    const bool found = ::lstat(next.c_str(), &entry) == 0;
    if ((folder.st_mode & S_ISVTX) != 0 && found && entry.st_uid == 0) {
        return {};
    }
    return found && entry.st_uid != 0 ? username(entry.st_uid) : std::string("every user");
}

// The advice of a refusal: the merge run as the user who owns what root may not trust.
std::string advice(const std::string& who) {
    return "; run the merge as the list's owner" +
           (who.starts_with("the group ") || who == "every user" ? std::string()
                                                                 : " (runuser -u " + who + ")");
}

// Where root may write the list path names: the folder it stands in and its name there, looked up
// one name at a time as the system looks a path up, with every link on the way followed; false,
// with why in problem (unsafe set), when a folder or a link on the way is one a user other than
// root could change, so that a player who controls the game server's account cannot point root's
// write at a file of root's.
bool rootplace(const std::string& path, PathParts& place, bool& unsafe, std::string& problem) {
    std::vector<std::string> rest;  // the names still to look up, the next one last
    const auto push = [&](const std::string& text) {
        std::size_t end = text.size();
        while (end > 0) {
            const std::size_t slash = text.rfind('/', end - 1);
            const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
            if (end > start) {
                rest.push_back(text.substr(start, end - start));
            }
            if (slash == std::string::npos) {
                break;
            }
            end = slash;
        }
    };
    std::string at = "/";
    if (!path.starts_with('/')) {
        std::string working(4096, '\0');
        if (::getcwd(working.data(), working.size()) == nullptr) {
            problem = std::strerror(errno);
            return false;
        }
        working.resize(std::strlen(working.c_str()));
        push(path);
        push(working);
    } else {
        push(path);
    }
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            const std::size_t slash = at.rfind('/');
            at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
            continue;
        }
        if (const std::string who = othercanchange(at, name); !who.empty()) {
            unsafe = true;
            problem = at + " can be changed by " + who + ", not by root alone" + advice(who);
            return false;
        }
        const std::string next = at == "/" ? "/" + name : at + "/" + name;
        struct stat entry {};
        if (::lstat(next.c_str(), &entry) != 0) {
            if (errno == ENOENT && rest.empty()) {
                place = {at, name};
                return true;
            }
            problem = std::strerror(errno);
            return false;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (entry.st_uid != 0) {
                unsafe = true;
                const std::string who = username(entry.st_uid);
                problem = next + " is a link of " + who + "'s" + advice(who);
                return false;
            }
            std::string target(static_cast<std::size_t>(entry.st_size) + 1, '\0');
            const ssize_t size = ::readlink(next.c_str(), target.data(), target.size());
            if (size < 0 || static_cast<std::size_t>(size) >= target.size() || ++links > 40) {
                problem = std::strerror(size < 0 ? errno : ELOOP);
                return false;
            }
            target.resize(static_cast<std::size_t>(size));
            if (target.starts_with('/')) {
                at = "/";
            }
            push(target);
            continue;
        }
        if (rest.empty()) {
            place = {at, name};
            return true;
        }
        if (!S_ISDIR(entry.st_mode)) {
            problem = std::strerror(ENOTDIR);
            return false;
        }
        at = next;
    }
    // A path of folders alone ("/", "a/.."): no file's name.
    problem = "it is not a regular file";
    return false;
}

// The folder the list stands in, held open, and its name there: with the links at its end
// followed, as a list may be a link to one kept elsewhere, or, run as root, as rootplace finds
// it. False, with why in problem, when there is none.
bool openplace(const std::string& path, FolderHandle& folder, PathParts& place, bool& unsafe,
               std::string& problem) {
    if (::geteuid() == 0) {
        if (!rootplace(path, place, unsafe, problem)) {
            return false;
        }
        struct stat checked {};
        struct stat opened {};
        // The folder opened is the one looked at: none of its names could have been changed
        // since by anybody but root.
        if (::stat(place.folder.c_str(), &checked) != 0 || !folder.open(place.folder, &problem) ||
            ::fstat(folder.handle(), &opened) != 0 || checked.st_dev != opened.st_dev ||
            checked.st_ino != opened.st_ino) {
            problem = problem.empty() ? std::strerror(ESTALE) : problem;
            return false;
        }
        return true;
    }
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat named {};
        if (::lstat(target.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) {
            break;
        }
        std::string link(static_cast<std::size_t>(named.st_size) + 1, '\0');
        const ssize_t size = ::readlink(target.c_str(), link.data(), link.size());
        if (size < 0 || static_cast<std::size_t>(size) >= link.size() || hops == 40) {
            problem = std::strerror(size < 0 ? errno : ELOOP);
            return false;
        }
        link.resize(static_cast<std::size_t>(size));
        const PathParts parts = splitpath(target);
        target = link.starts_with('/') ? link
                 : parts.folder == "/" ? "/" + link
                                       : parts.folder + "/" + link;
    }
    place = splitpath(target);
    if (place.name.empty() || place.name == "." || place.name == "..") {
        problem = "it is not a regular file";
        return false;
    }
    return folder.open(place.folder, &problem);
}

#endif

ListResult updatelist(const std::string& path, const ListChange& change) {
    ListResult result;
    if (change.kept != nullptr) {
        if (const std::string* log = change.kept->namedby(path)) {
            result.outcome = ListOutcome::islog;
            result.problem = *log;
            return result;
        }
    }
    if (namesadrive(path)) {
        result.problem = "this system has no drive letters";
        return result;
    }
    for (int tried = 0; tried < change.tries; ++tried) {
        // Found again on each try, as another program may have put a link in the list's place.
        FolderHandle folder;
        PathParts place{".", path};
#if defined(__unix__) || defined(__APPLE__)
        bool unsafe = false;
        if (!openplace(path, folder, place, unsafe, result.problem)) {
            result.outcome = unsafe ? ListOutcome::unsafe : ListOutcome::failed;
            return result;
        }
#endif
        // Given back before the caller tells of the outcome, as a message may wait on a person.
        FileLock lock;
        const FileLock::Outcome locked = folder.isopen()
                                             ? lock.lockin(folder.handle(), place.name, change.wait)
                                             : lock.lock(path, change.wait);
        if (locked == FileLock::Outcome::failed && errno == ELOOP && tried + 1 < change.tries) {
            continue;  // a link put in the list's place since it was found
        }
        switch (locked) {
            case FileLock::Outcome::locked:
                break;
            case FileLock::Outcome::busy:
                result.outcome = ListOutcome::busy;
                return result;
            case FileLock::Outcome::failed:
                result.outcome = ListOutcome::failed;
                result.problem =
                    errno == EINVAL ? "it is not a regular file" : std::strerror(errno);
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
        // No other writer is under way: what one that was cut short left goes.
        removeleftovers(folder, place.name);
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
        if (folder.isopen()
                ? replacefilein(folder, place.name, made.contents, &result.stamp, &result.problem,
                                unchanged)
                : replacefile(path, made.contents, &result.stamp, &result.problem, unchanged)) {
            result.outcome = ListOutcome::written;
            result.problem.clear();
            return result;
        }
        // A list that is no longer as read may have failed the write itself (a link put there).
        if (!interfered && lock.unchanged()) {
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

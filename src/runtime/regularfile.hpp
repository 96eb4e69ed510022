#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace logutil {

enum class FileMode { input, output, append };

// True where the system has no drive letters and path begins with one, a letter and a colon
// ("c:\logs\iplist.txt", "c:x"): it names a drive that is not there, so no file, and nothing is
// ever made of it in the folder the program runs in.
bool namesadrive(const std::string& path);

// Opens the file at path as std::fopen does ("rb", "wb" or "ab"), but only a regular file or a
// link to one; output and append create a missing file. Anything else (a folder, a FIFO, a
// device, a socket, a link loop) gives null at once: it is looked at before it is opened, and
// opened so that the open itself cannot wait, so no kind of file can hang the caller.
std::FILE* openregularfile(const std::string& path, FileMode mode);

// Which file an open file is, kept so that a path can later be told to name it or not, however
// the path is spelt and through whatever links, hard ones included, and wherever the file has
// been moved since. Known nothing of, it names no file.
class FileIdentity {
public:
    FileIdentity() = default;
    // The file open as file, which was opened by path.
    static FileIdentity of(std::FILE* file, const std::string& path);
    // The file path names now, with its links followed.
    static FileIdentity ofpath(const std::string& path);
    // True when path, with its links followed, names this file.
    bool isnamedby(const std::string& path) const;

private:
    bool known_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::string path_;  // where the system gives no numbers for a file
};

// Where a file stands: the folder that holds it (which folder, whatever path leads to it) and its
// name there, with a link at the end followed to what it points at. A path spelt with "./", with
// "..", in full or through a link names the same place, and a file put in another's place by a
// rename stands in the same place, so that a list replaced by another program is still the list.
struct FilePlace {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name;
    friend bool operator==(const FilePlace&, const FilePlace&) = default;
};

// The place path names, whether a file is there or not yet; none when its folder cannot be found
// (or the system gives no numbers for folders).
std::optional<FilePlace> fileplace(const std::string& path);

// True when path names a regular file, or a link to one, or nothing yet: what a writer may put a
// new file in the place of.
bool regularorabsent(const std::string& path);

}  // namespace logutil

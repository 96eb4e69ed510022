#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/filelock.hpp"

namespace logutil {

// A folder held open, so that the names looked up through it are looked up in this folder,
// whatever becomes of the path that named it (a folder renamed, or a link put in its place).
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens the folder at path; false, with the system's reason in problem, when it cannot be.
    bool open(const std::string& path, std::string* problem = nullptr);
    bool isopen() const { return fd_ >= 0; }
    // The system's handle of the folder, for the calls that take one (openat, fstatat).
    int handle() const { return fd_; }

private:
    int fd_ = -1;
};

// The folder a path's last name stands in, and that name: "logs/iplist.txt" is "logs" and
// "iplist.txt", "iplist.txt" is "." and itself, "/iplist.txt" is "/" and "iplist.txt". A path
// that ends in a slash has no last name (an empty one).
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts splitpath(const std::string& path);

// Replaces the file named name in folder with contents in one step: the new contents are written
// to a file of their own (an unnamed one where the system has them, else one named beside the old
// as name.XXXXXX), put on disk, and only then take the old one's place, by a rename within the
// folder, and the folder is put on disk. A link at name is not followed: it is refused, as
// anything but a regular file is. The new file takes the old one's owner, group and mode. False
// when anything fails, with the system's reason in problem ("No space left on device"); the old
// file is then exactly as it was and nothing is left beside it. The new file's stamp goes to
// written, taken before it is in place, so that it is this file's even when another program
// replaces it at once. beforeplace, when given, is asked once the new file is complete and on disk,
// just before it takes the old one's place: false leaves the old file as it is, and the new one
// goes.
bool replacefilein(const FolderHandle& folder, const std::string& name, std::string_view contents,
                   FileStamp* written = nullptr, std::string* problem = nullptr,
                   const std::function<bool()>& beforeplace = nullptr);

// Whether candidate is the name a write of the file name gives its new file until it takes the
// old one's place: what a write cut short (a program killed) may leave beside it.
bool istemporaryof(std::string_view candidate, std::string_view name);

// Removes from folder what writes of the file name that were cut short left beside it. Only while
// every writer of the file is kept out (under its lock), so that no write under way loses its new
// file.
void removeleftovers(const FolderHandle& folder, const std::string& name);

// As replacefilein, for the file path names: its links are followed to the file they name (which
// is replaced, the links kept), and its folder is opened for the write.
bool replacefile(const std::string& path, std::string_view contents, FileStamp* written = nullptr,
                 std::string* problem = nullptr,
                 const std::function<bool()>& beforeplace = nullptr);

}  // namespace logutil

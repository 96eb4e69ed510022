#pragma once

#include <cstdio>
#include <string>

namespace logutil {

enum class FileMode { input, output, append };

// Opens the file at path as std::fopen does ("rb", "wb" or "ab"), but only a regular file or a
// link to one; output and append create a missing file. Anything else (a folder, a FIFO, a
// device, a socket, a link loop) gives null at once: it is looked at before it is opened, and
// opened so that the open itself cannot wait, so no kind of file can hang the caller.
std::FILE* openregularfile(const std::string& path, FileMode mode);

// True when path names a regular file, or a link to one, or nothing yet: what a writer may put a
// new file in the place of.
bool regularorabsent(const std::string& path);

}  // namespace logutil

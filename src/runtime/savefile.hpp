#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/filelock.hpp"

namespace logutil {

// Replaces the file at path with contents in one step: the new contents are written beside it and
// take its place only once all of them are on disk. False when anything fails, with the system's
// reason in problem when one is given; the old file is then exactly as it was. The new file's
// stamp goes to written, taken before it is in place, so that it is this file's even when another
// program replaces it at once. beforeplace, when given, is asked once the new file is complete and
// just before it takes the old one's place: false leaves the old file as it is, and the new one
// is removed.
bool replacefile(const std::string& path, std::string_view contents, FileStamp* written = nullptr,
                 std::string* problem = nullptr,
                 const std::function<bool()>& beforeplace = nullptr);

}  // namespace logutil

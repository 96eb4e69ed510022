#pragma once

#include <string>
#include <string_view>

namespace logutil {

// Replaces the file at path with contents in one step: the new contents are written beside it and
// take its place only once all of them are on disk. False when anything fails, with the system's
// reason in problem when one is given; the old file is then exactly as it was.
bool replacefile(const std::string& path, std::string_view contents,
                 std::string* problem = nullptr);

// True when both paths name one existing file, however each is spelt.
bool samefile(const std::string& a, const std::string& b);

}  // namespace logutil

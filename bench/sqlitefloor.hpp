#pragma once

#include <string>

namespace logutil::bench {

// SQLite alone on the player history's work: the rows of log written into a new history, then
// into a copy of the big history (copy, changed), and big read for the alias part. Prints a
// result line for each.
bool runsqlitefloor(const std::string& log, const std::string& big, const std::string& copy,
                    const std::string& part);

}  // namespace logutil::bench

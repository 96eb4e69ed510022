#pragma once

#include <cstdint>
#include <string>

namespace logutil::bench {

// Loads both files in the real window, on whatever Qt platform is set (offscreen for a run
// without a screen), and times Display Logged Values, Display IP List and Search IP List for
// aliases that hold part against a bare QPlainTextEdit::setPlainText of the same two texts, then
// the scrolling and copying of the list in both. Returns the process's exit code.
int runwindow(int argc, char** argv, const std::string& log, const std::string& list,
              const std::string& part);

// Types a path into a folder of count empty files (made there first, when missing) in the log
// path box, and reports the longest time the window stopped answering until the names were
// offered, and the time until then. Returns the process's exit code.
int runfolder(int argc, char** argv, const std::string& folder, std::int32_t count);

}  // namespace logutil::bench

#pragma once

#include <string>

namespace logutil::bench {

// Loads both files in the real window, on whatever Qt platform is set (offscreen for a run
// without a screen), and times Display Logged Values, Display IP List and Search IP List for
// aliases that hold part against a bare QPlainTextEdit::setPlainText of the same two texts, then
// the scrolling and copying of the list in both. Returns the process's exit code.
int runwindow(int argc, char** argv, const std::string& log, const std::string& list,
              const std::string& part);

}  // namespace logutil::bench

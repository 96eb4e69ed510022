#pragma once

#include <string>

namespace logutil::bench {

// Loads both files in the real window, on whatever Qt platform is set (offscreen for a run
// without a screen), and times Display Logged Values and Display IP List against a bare
// QPlainTextEdit::setPlainText of the same two texts. Returns the process's exit code.
int runwindow(int argc, char** argv, const std::string& log, const std::string& list);

}  // namespace logutil::bench

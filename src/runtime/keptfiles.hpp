#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/regularfile.hpp"

namespace logutil {

// The files a command reads its pairs from, which a list it writes must never take the place of:
// the log the window loaded, the logs of a merge, and standard input. Each is known by which file
// it is, so a path names it however it is spelt and through whatever links.
class KeptFiles {
public:
    // The file known as identity, shown as name.
    void add(const FileIdentity& identity, std::string name);
    // The file path names now, shown as path; nothing when it names none.
    void add(const std::string& path);
    // The name standard input is shown by.
    static constexpr const char* standardinput = "standard input";

    // Standard input, when it is a file; shown as standardinput.
    void addstandardinput();

    // The name of the kept file that path names, or null when it names none of them: a path that
    // may be written over.
    const std::string* namedby(const std::string& path) const;

private:
    std::vector<std::pair<FileIdentity, std::string>> files_;
};

}  // namespace logutil

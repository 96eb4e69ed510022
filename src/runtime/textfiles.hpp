#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/linereader.hpp"
#include "runtime/regularfile.hpp"

namespace logutil {

// Text files opened by path under a file number: the server log reader uses 1, the IP list 2.
// Failures come back as values; no exception leaves these calls.
class TextFiles {
public:
    TextFiles();
    ~TextFiles();
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;

    // False when the file cannot be opened: missing (for input), no access, or not a regular file
    // (a folder, a FIFO, a device, a socket, a link loop).
    bool openfile(int number, const std::string& path, FileMode mode);
    void closefile(int number);
    void closeallfiles();
    bool isopen(int number) const;

    // The next line of a file opened for input, without its line end; valid until the next
    // call on that file.
    std::string_view readline(int number);
    // The line reader of a file opened for input, or null: for a caller that reads a great many
    // lines and would otherwise look the file up for each.
    LineReader* reader(int number);
    bool atendoffile(int number);
    // True once reading a file opened for input has failed rather than reached its end.
    bool readfailed(int number) const;

    // Writes the text as it stands, adding no line end. False when the write fails.
    bool printline(int number, std::string_view text);

    // Size in bytes of an open file.
    std::int64_t filelength(int number) const;

private:
    struct OpenFile;
    OpenFile* find(int number) const;

    std::map<int, std::unique_ptr<OpenFile>> open_;
};

}  // namespace logutil

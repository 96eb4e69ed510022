#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/gzipsource.hpp"
#include "runtime/bytesource.hpp"

namespace logutil::cli {

// A file named on the command line, opened for reading: a path, or "-" for standard input. A log
// that begins with the two bytes of gzip is unpacked as it is read.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False, with the reason in problem(), when the file cannot be opened for reading.
    bool open(const std::string& name, bool unpackgzip);

    // The file's bytes; only after a successful open.
    ByteSource& source();

    // Why opening or reading failed, in a few words.
    std::string problem() const;

private:
    std::FILE* file_ = nullptr;
    bool own_ = false;
    std::string problem_;
    std::optional<FileSource> file_source_;
    std::optional<PeekedSource> peeked_;
    std::optional<GzipSource> gzip_;
};

}  // namespace logutil::cli

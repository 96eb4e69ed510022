#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/gzipsource.hpp"
#include "runtime/bytesource.hpp"

namespace logutil::cli {

// What to do with a file that begins with the two bytes of gzip: unpack it as it is read (a log),
// or refuse it (an IP list, which a merge would otherwise write over with what its compressed
// bytes read as).
enum class Gzip { unpack, refuse };

// A file named on the command line, opened for reading: a path, or "-" for standard input.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False, with the reason in problem(), when the file cannot be opened for reading.
    bool open(const std::string& name, Gzip gzip);

    // The file's bytes; only after a successful open.
    ByteSource& source();

    // Why opening or reading failed, in a few words.
    std::string problem() const;

private:
    std::FILE* file_ = nullptr;
    bool own_ = false;
    std::string problem_;
    std::optional<FileSource> plain_;
    std::optional<PeekedSource> peeked_;
    std::optional<GzipSource> gzip_;
};

}  // namespace logutil::cli

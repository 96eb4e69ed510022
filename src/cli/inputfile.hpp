#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/gzipsource.hpp"
#include "runtime/bytesource.hpp"

namespace logutil::cli {

// What a file named on the command line is read as.
// - log: a path, or "-" for standard input; a FIFO too, as a shell's <(...) gives; one that
//   begins with the two bytes of gzip is unpacked as it is read.
// - list: a regular file only, as the window reads it; one compressed with gzip is refused, as a
//   merge would otherwise write over it with what its compressed bytes read as.
enum class Input { log, list };

// A file named on the command line, opened for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False, with the reason in problem(), when the file cannot be opened for reading.
    bool open(const std::string& name, Input kind);

    // The file's bytes; only after a successful open.
    ByteSource& source();

    // Whether the bytes read are a named regular file's as they stand (not unpacked, not standard
    // input), whose descriptor and size are then given: ranges of it can be read apart, at once.
    bool regular(int& descriptor, std::uint64_t& size);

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

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "files/compressedsource.hpp"
#include "runtime/bytesource.hpp"
#include "runtime/filerange.hpp"
#include "runtime/readahead.hpp"
#include "runtime/regularfile.hpp"

namespace logutil {

// What a file is read as.
// - log: a path, or "-" for standard input; a FIFO too, as a shell's <(...) gives; one compressed
//   with gzip, bzip2, xz or zstd (as log rotation leaves it) is unpacked as it is read, and one
//   compressed otherwise is refused rather than read as a log of no connect lines.
// - logfile: a log as the window reads it: a regular file only, since the window would wait
//   forever on a FIFO or a device; unpacked as a log is.
// - list: a regular file only, as the window reads it; a compressed one is refused, as a merge
//   would otherwise write over it with what its compressed bytes read as.
enum class Input { log, logfile, list };

// A log or an IP list, opened for reading.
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

    // From now on, the bytes of a compressed file are unpacked, and those of a pipe or another
    // stream read, on a thread of their own ahead of the reader of source(); a pipe is also
    // widened so that both ends move more at a time. Nothing changes for a plain regular file,
    // whose bytes the system copies as fast as they are asked for.
    void readahead();

    // Whether the bytes read are a named regular file's as they stand (not unpacked, not standard
    // input), whose descriptor and size are then given: ranges of it can be read apart, at once.
    bool regular(int& descriptor, std::uint64_t& size);

    // Which file it is, however it was named; nothing known of standard input.
    FileIdentity identity() const;

    // Why opening or reading failed, in a few words, with what the compression library said.
    std::string problem() const;

    // Closes the file, so that a command of thousands of logs holds few open at once.
    void close();

private:
    std::FILE* file_ = nullptr;
    bool own_ = false;
    std::string name_;
    std::string problem_;
    std::optional<FileSource> plain_;
    std::optional<PeekedSource> peeked_;
    // A compressed regular file's bytes from its start, read straight from its descriptor.
    std::optional<RangeSource> whole_;
    std::unique_ptr<UnpackingSource> unpacked_;
    std::unique_ptr<ReadAheadSource> ahead_;
};

}  // namespace logutil

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "runtime/bytesource.hpp"
#include "runtime/filelock.hpp"
#include "runtime/linereader.hpp"
#include "runtime/regularfile.hpp"

namespace logutil {

// A file opened for reading, with a line reader over it; closed when it goes.
class FileReader {
public:
    // The file at path, or null when it cannot be opened: missing, no access, or not a regular
    // file (a folder, a FIFO, a device, a socket, a link loop).
    static std::unique_ptr<FileReader> open(const std::string& path);

    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Size in bytes when it was opened.
    std::int64_t length() const { return length_; }
    // Which file it is, however it was named.
    const FileIdentity& identity() const { return identity_; }
    // The file as it is now: a change since it was opened gives another stamp.
    std::optional<FileStamp> stamp() const;
    LineReader& lines() { return reader_; }

private:
    FileReader(std::FILE* handle, std::int64_t length, FileIdentity identity);

    std::FILE* handle_;
    std::int64_t length_;
    FileIdentity identity_;
    FileSource source_;
    LineReader reader_;
};

// Creates an empty file at path when nothing is there, and leaves an existing one as it is. False
// when that cannot be done or cannot be known.
bool createifmissing(const std::string& path);

}  // namespace logutil

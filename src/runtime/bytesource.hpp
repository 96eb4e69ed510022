#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace logutil {

// Where a line reader takes its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes into buffer: the count read, 0 at the end, -1 on a read error.
    virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
};

// The bytes of an open file, from where it stands; the file stays the caller's to close.
class FileSource : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        const std::size_t got = std::fread(buffer, 1, size, file_);
        if (got == 0 && std::ferror(file_) != 0) {
            return -1;
        }
        return static_cast<std::ptrdiff_t>(got);
    }

private:
    std::FILE* file_;
};

// The bytes of a text in memory, which must outlive the source.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        const std::size_t count = size < bytes_.size() ? size : bytes_.size();
        if (count != 0) {
            std::memcpy(buffer, bytes_.data(), count);
        }
        bytes_.remove_prefix(count);
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    std::string_view bytes_;
};

}  // namespace logutil

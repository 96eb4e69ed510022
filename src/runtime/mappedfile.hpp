#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/bytesource.hpp"

namespace logutil {

// The first bytes of an open regular file, mapped into memory for reading, so that a reader
// looks through the system's own copy of them rather than one copied into a buffer of its own.
// A file cut short while it is mapped (a log rotated by copying and truncating it) would make
// every read of a page past its new end fault; here such a page reads as zeros instead, and the
// mapping tells that the file was cut. A reader that treats the bytes after a cut as the end of
// the file, as NUL bytes and no line end, gets what reading the shorter file gives.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the first size bytes of the file open at descriptor, which stays the caller's; false,
    // with nothing mapped, where the system cannot (then the file is read as usual).
    bool map(int descriptor, std::uint64_t size);

    // The mapped bytes, read from first to last; empty when nothing is mapped.
    std::string_view bytes() const { return {data_, size_}; }

    // Whether a mapped page could not be read, and the bytes from it on read as zeros; then
    // cutshort() tells whether the file is shorter now (it was cut short while it was mapped)
    // rather than unreadable there.
    bool cut() const;
    bool cutshort() const;

    // How many of the mapped bytes the file still holds: fewer once it was cut short, even
    // within its last page, which reads as zeros past the file's end without a fault.
    std::uint64_t length() const;

    // The pages wholly before offset upto are let go, as a reader that read them for the last
    // time has them no more: a mapping read from start to end holds a few of them at a time.
    void release(std::size_t upto);

    void unmap();

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
    int descriptor_ = -1;
    int guard_ = -1;  // its place among the guarded mappings
};

// The bytes of a file after those a mapping holds, read on from there, unless the file was cut
// short while it was mapped (a read of the shorter file would have ended there) or a mapped page
// could not be read (a read failed).
class AfterMappingSource : public ByteSource {
public:
    AfterMappingSource(const MappedFile& mapped, ByteSource& rest) : mapped_(mapped), rest_(rest) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        if (mapped_.cut()) {
            return mapped_.cutshort() ? 0 : -1;
        }
        return rest_.read(buffer, size);
    }

private:
    const MappedFile& mapped_;
    ByteSource& rest_;
};

}  // namespace logutil

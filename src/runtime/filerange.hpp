#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/bytesource.hpp"

namespace logutil {

// Reads up to size bytes at offset into buffer: the count read, 0 past the end, -1 on a read
// error. Several may read one open file at once.
using ReadAt = std::function<std::ptrdiff_t(char* buffer, std::size_t size, std::uint64_t offset)>;

// A ReadAt of an open file's descriptor, which stays the caller's; the file's own offset is left
// as it stands.
ReadAt fileat(int descriptor);

// The bytes of a file from offset from up to offset to, or to wherever its end is when to is
// toend: one range of it, read apart from the others.
class RangeSource : public ByteSource {
public:
    static constexpr std::uint64_t toend = static_cast<std::uint64_t>(-1);

    RangeSource(ReadAt readat, std::uint64_t from, std::uint64_t to)
        : readat_(std::move(readat)), at_(from), to_(to) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    ReadAt readat_;
    std::uint64_t at_;
    std::uint64_t to_;
};

// Where the size bytes that readat reads may be cut into count ranges of whole lines, near equal
// in size: count + 1 offsets, the first 0 and the last size, each at or after the one before it,
// and each of the others the start of a line (the byte after a CR LF, a lone CR or a lone LF). A
// line longer than a range leaves the ranges it spans empty. The last range is to be read on to
// wherever the file ends then: a cut is never placed where nothing but an unended line follows,
// nor just after a last byte that is a CR, since what is written after them may still belong to
// that line. Empty when a read fails.
std::vector<std::uint64_t> linecuts(const ReadAt& readat, std::uint64_t size, std::size_t count);

}  // namespace logutil

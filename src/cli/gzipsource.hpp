#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "runtime/bytesource.hpp"

namespace logutil::cli {

// True when bytes begin as a gzip stream does.
constexpr bool isgzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// The bytes that a gzip stream of another source stands for, unpacked as they are read, straight
// into the reader's buffer: nothing of the file is unpacked ahead, to disk or to memory. Several
// gzip members one after another (as `cat a.gz b.gz` makes) read as one text. Damaged or cut-short
// data, and anything after the last member, is a read error, so that a broken file never passes
// for a shorter log.
class GzipSource : public ByteSource {
public:
    explicit GzipSource(ByteSource& compressed);
    ~GzipSource() override;
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

    // Why the last read failed, in a few words; empty while none has.
    std::string_view problem() const { return problem_; }

private:
    struct Stream;
    bool fillinput();
    std::ptrdiff_t fail(std::string_view problem);

    ByteSource& compressed_;
    std::unique_ptr<Stream> stream_;
    std::string_view problem_;
    bool ended_ = false;
};

// A source whose first bytes can be looked at before they are read.
class PeekedSource : public ByteSource {
public:
    explicit PeekedSource(ByteSource& source) : source_(source) {}

    // Up to count (at most 16) first bytes, fewer only at the end of the source or on a read
    // error, which the next read reports.
    std::string_view peek(std::size_t count);

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    ByteSource& source_;
    char peeked_[16];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

}  // namespace logutil::cli

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "files/unpackingsource.hpp"
#include "runtime/bytesource.hpp"

namespace logutil {

// How a file is compressed, as its first bytes tell: the formats log rotation may leave, those
// read here and those only recognised, so that they are refused rather than read as a log of
// no connect lines.
enum class Compression { none, gzip, bzip2, xz, zstd, lz4, compress, lzip, lzop };

// The most first bytes compressionof looks at.
inline constexpr std::size_t compressionmagicsize = 9;

// The format that a file's first bytes (up to compressionmagicsize of them) begin.
Compression compressionof(std::string_view first);

// The format's usual name, as its own program is named: "gzip", "bzip2", "xz", "lz4", ...
std::string_view compressionname(Compression compression);

// bzip2 data, through libbz2; several streams one after another (as pbzip2 writes) read as one.
class Bzip2Source : public UnpackingSource {
public:
    explicit Bzip2Source(ByteSource& compressed);
    ~Bzip2Source() override;
    Bzip2Source(const Bzip2Source&) = delete;
    Bzip2Source& operator=(const Bzip2Source&) = delete;

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// xz data, through liblzma; several streams one after another read as one.
class XzSource : public UnpackingSource {
public:
    explicit XzSource(ByteSource& compressed);
    ~XzSource() override;
    XzSource(const XzSource&) = delete;
    XzSource& operator=(const XzSource&) = delete;

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// zstd data, through libzstd; several frames one after another read as one.
class ZstdSource : public UnpackingSource {
public:
    explicit ZstdSource(ByteSource& compressed);
    ~ZstdSource() override;
    ZstdSource(const ZstdSource&) = delete;
    ZstdSource& operator=(const ZstdSource&) = delete;

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// The source that unpacks a format read here (gzip, bzip2, xz, zstd); none for another.
std::unique_ptr<UnpackingSource> unpacker(Compression compression, ByteSource& compressed);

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

}  // namespace logutil

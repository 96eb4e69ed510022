#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "files/unpackingsource.hpp"

namespace logutil {

// The two bytes every gzip member begins with.
inline constexpr std::string_view gzipmagic = "\x1f\x8b";

// True when bytes begin as a gzip stream does.
constexpr bool isgzip(std::string_view bytes) {
    return bytes.starts_with(gzipmagic);
}

// The bytes that a gzip stream of another source stands for, unpacked as they are read. Several
// gzip members one after another (as `cat a.gz b.gz` makes) read as one text. Damaged or
// cut-short data, and anything after the last member, is a read error, so that a broken file
// never passes for a shorter log. ISA-L's inflate unpacks it where the build found ISA-L (it is
// several times faster), zlib's elsewhere; both check the same.
class GzipSource : public UnpackingSource {
public:
    explicit GzipSource(ByteSource& compressed);
    ~GzipSource() override;
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

}  // namespace logutil

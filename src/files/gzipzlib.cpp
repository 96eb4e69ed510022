// GzipSource through zlib's inflate, where the build found no ISA-L.
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "files/gzipsource.hpp"

namespace logutil {

namespace {
// 15 bits of window, plus 16 for a gzip header and trailer.
constexpr int gzipwindow = 15 + 16;
}  // namespace

struct GzipSource::Stream {
    z_stream z{};
    bool ready = false;
};

GzipSource::GzipSource(ByteSource& compressed)
    : UnpackingSource(compressed), stream_(std::make_unique<Stream>()) {
    stream_->ready = inflateInit2(&stream_->z, gzipwindow) == Z_OK;
}

GzipSource::~GzipSource() {
    if (stream_->ready) {
        inflateEnd(&stream_->z);
    }
}

std::ptrdiff_t GzipSource::read(char* buffer, std::size_t size) {
    if (ended_) {
        return problem().empty() ? 0 : -1;
    }
    if (!stream_->ready) {
        return fail(unpacking::nomemory);
    }
    z_stream& z = stream_->z;
    z.next_out = reinterpret_cast<unsigned char*>(buffer);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
    const uInt wanted = z.avail_out;
    // A call of inflate may give no bytes (a header, a member's end), and 0 means the end to the
    // reader, so go on until some bytes come or the stream really ends.
    while (z.avail_out == wanted) {
        const std::span<const unsigned char> in = input();
        if (in.empty() && inputfailed()) {
            return inputended();
        }
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        const int result = inflate(&z, Z_NO_FLUSH);
        use(in.size() - z.avail_in);
        if (result == Z_STREAM_END) {
            // Another member may follow; anything else after a member is not gzip data.
            const After after = afterstream(gzipmagic);
            if (after == After::failed) {
                return -1;
            }
            if (after == After::end) {
                break;
            }
            if (inflateReset(&z) != Z_OK) {
                return fail(unpacking::damaged);
            }
        } else if (result == Z_MEM_ERROR) {
            return fail(unpacking::nomemory);
        } else if (result == Z_BUF_ERROR || (result == Z_OK && in.empty())) {
            // No progress without more input, or none to come.
            if (in.empty() && z.avail_out == wanted) {
                return inputended();
            }
        } else if (result != Z_OK) {
            return fail(unpacking::damaged, z.msg != nullptr ? z.msg : "");
        }
    }
    return static_cast<std::ptrdiff_t>(wanted - z.avail_out);
}

}  // namespace logutil

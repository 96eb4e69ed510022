/*
 * Compresses bytes in memory into a single gzip member, so that tests can make compressed logs
 * without an outside program. The output buffer is sized for the worst case, which lets one
 * deflate call do the whole work.
 */
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace logutil::testing {

// The bytes as one gzip member, as gzip writes them.
inline std::string gzipped(std::string_view bytes) {
    z_stream z{};
    // The 15 is the largest window; adding 16 asks zlib for a gzip header and trailer in place of
    // its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    // Cut to the bytes produced, read from the stream before deflateEnd releases it.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

}  // namespace logutil::testing

#pragma once

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace logutil::testing {

// The bytes as one gzip member, as gzip writes them.
inline std::string gzipped(std::string_view bytes) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

// A gzip member of head, count bytes of one value and tail, made a piece at a time: a few hundred
// kilobytes that unpack to as much as a test wants, without holding it.
inline std::string gzippedrun(const std::string& head, char byte, std::size_t count,
                              const std::string& tail) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    const std::string piece(std::size_t{1} << 20, byte);
    std::string out;
    std::string buffer(std::size_t{1} << 16, '\0');
    const auto put = [&](std::string_view bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        int result = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    put(head, Z_NO_FLUSH);
    for (; count > 0; count -= std::min(count, piece.size())) {
        put(std::string_view(piece).substr(0, std::min(count, piece.size())), Z_NO_FLUSH);
    }
    put(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace logutil::testing

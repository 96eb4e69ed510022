#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/gzip.hpp"

namespace logutil::testing {

// The bytes as one bzip2 stream, as bzip2 writes them.
inline std::string bzip2ed(std::string_view bytes) {
    unsigned int size = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.data()),
                                 static_cast<unsigned int>(bytes.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
    }
    out.resize(size);
    return out;
}

// The bytes as one xz stream, as xz writes them (with a CRC64).
inline std::string xzed(std::string_view bytes) {
    std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
    std::size_t size = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                reinterpret_cast<std::uint8_t*>(out.data()), &size,
                                out.size()) != LZMA_OK) {
        throw std::runtime_error("lzma_easy_buffer_encode failed");
    }
    out.resize(size);
    return out;
}

// The bytes as one zstd frame with its checksum, as zstd writes it.
inline std::string zstded(std::string_view bytes) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(context, out.data(), out.size(), bytes.data(), bytes.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size) != 0) {
        throw std::runtime_error("ZSTD_compress2 failed");
    }
    out.resize(size);
    return out;
}

// A compressor of the tests, by the name of its format.
struct Packer {
    const char* name;
    std::string (*pack)(std::string_view bytes);
};

// The formats the program reads, each with what makes it.
inline const Packer packers[] = {
    {"gzip", gzipped}, {"bzip2", bzip2ed}, {"xz", xzed}, {"zstd", zstded}};

}  // namespace logutil::testing

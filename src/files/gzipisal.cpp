// GzipSource through ISA-L's streaming inflate, which checks each member's header, CRC and
// length as zlib does, several times faster.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>

#include "files/gzipsource.hpp"

namespace logutil {

struct GzipSource::Stream {
    inflate_state state{};
    // The member's header is read apart, as gzip reads it: ISA-L's inflate refuses a header
    // with a checksum (FHCRC) that is right, where its header reader takes it.
    isal_gzip_header header{};
    bool inheader = true;

    void start() {
        isal_inflate_init(&state);
        isal_gzip_header_init(&header);
        inheader = true;
    }
};

GzipSource::GzipSource(ByteSource& compressed)
    : UnpackingSource(compressed), stream_(std::make_unique<Stream>()) {
    stream_->start();
}

GzipSource::~GzipSource() = default;

namespace {

// What ISA-L's codes mean, in its own words.
std::string isalreason(int result) {
    switch (result) {
        case ISAL_INVALID_BLOCK:
            return "invalid deflate block";
        case ISAL_INVALID_SYMBOL:
            return "invalid deflate symbol";
        case ISAL_INVALID_LOOKBACK:
            return "invalid lookback distance";
        case ISAL_INVALID_WRAPPER:
            return "invalid gzip header";
        case ISAL_UNSUPPORTED_METHOD:
            return "unsupported compression method";
        case ISAL_INCORRECT_CHECKSUM:
            return "incorrect checksum";
        default:
            return {};
    }
}

}  // namespace

std::ptrdiff_t GzipSource::read(char* buffer, std::size_t size) {
    if (ended_) {
        return problem().empty() ? 0 : -1;
    }
    inflate_state& state = stream_->state;
    state.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    state.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    const std::uint32_t wanted = state.avail_out;
    // A call may give no bytes (a header, a member's end), and 0 means the end to the reader, so
    // go on until some bytes come or the stream really ends.
    while (state.avail_out == wanted) {
        const std::span<const unsigned char> in = input();
        if (in.empty() && inputfailed()) {
            return inputended();
        }
        state.next_in = const_cast<std::uint8_t*>(in.data());
        state.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(in.size(), UINT32_MAX));
        const std::uint32_t given = state.avail_in;
        if (stream_->inheader) {
            const int result = isal_read_gzip_header(&state, &stream_->header);
            use(given - state.avail_in);
            if (result == ISAL_END_INPUT) {
                if (in.empty()) {
                    return inputended();
                }
                continue;
            }
            if (result != ISAL_DECOMP_OK) {
                return fail(unpacking::damaged, result == ISAL_INCORRECT_CHECKSUM
                                                    ? "incorrect header checksum"
                                                    : "invalid gzip header");
            }
            stream_->inheader = false;
            // The data, then the CRC and length of what it unpacks to, which are checked.
            state.crc_flag = ISAL_GZIP_NO_HDR_VER;
            continue;
        }
        const int result = isal_inflate(&state);
        use(given - state.avail_in);
        if (result < 0) {
            return fail(unpacking::damaged, isalreason(result));
        }
        if (state.block_state == ISAL_BLOCK_FINISH) {
            // Another member may follow; anything else after a member is not gzip data.
            const After after = afterstream(gzipmagic);
            if (after == After::failed) {
                return -1;
            }
            if (after == After::end) {
                break;
            }
            const std::uint32_t produced = wanted - state.avail_out;
            stream_->start();
            state.next_out = reinterpret_cast<std::uint8_t*>(buffer) + produced;
            state.avail_out = wanted - produced;
        } else if (in.empty() && state.avail_out == wanted) {
            // The input has ended, and what ISA-L still held gave nothing.
            return inputended();
        }
    }
    return static_cast<std::ptrdiff_t>(wanted - state.avail_out);
}

}  // namespace logutil

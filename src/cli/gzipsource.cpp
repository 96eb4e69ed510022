#include "cli/gzipsource.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace logutil::cli {

namespace {
// Big enough that the compressed file is read in few calls, small enough to stay in cache.
constexpr std::size_t inputsize = std::size_t{1} << 16;
// 15 bits of window, plus 16 for a gzip header and trailer.
constexpr int gzipwindow = 15 + 16;
}  // namespace

struct GzipSource::Stream {
    z_stream z{};
    std::vector<unsigned char> input = std::vector<unsigned char>(inputsize);
    bool ready = false;
    bool inputended = false;
};

GzipSource::GzipSource(ByteSource& compressed)
    : compressed_(compressed), stream_(std::make_unique<Stream>()) {
    stream_->ready = inflateInit2(&stream_->z, gzipwindow) == Z_OK;
}

GzipSource::~GzipSource() {
    if (stream_->ready) {
        inflateEnd(&stream_->z);
    }
}

std::ptrdiff_t GzipSource::fail(std::string_view problem) {
    problem_ = problem;
    ended_ = true;
    return -1;
}

// Refills the input once it is used up; false when the compressed source has ended or failed.
bool GzipSource::fillinput() {
    z_stream& z = stream_->z;
    if (z.avail_in != 0) {
        return true;
    }
    if (stream_->inputended) {
        return false;
    }
    const std::ptrdiff_t got =
        compressed_.read(reinterpret_cast<char*>(stream_->input.data()), stream_->input.size());
    if (got <= 0) {
        stream_->inputended = true;
        if (got < 0) {
            problem_ = "the compressed file could not be read";
        }
        return false;
    }
    z.next_in = stream_->input.data();
    z.avail_in = static_cast<uInt>(got);
    return true;
}

std::ptrdiff_t GzipSource::read(char* buffer, std::size_t size) {
    if (ended_) {
        return problem_.empty() ? 0 : -1;
    }
    if (!stream_->ready) {
        return fail("no memory to unpack the compressed file");
    }
    z_stream& z = stream_->z;
    z.next_out = reinterpret_cast<unsigned char*>(buffer);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    const uInt wanted = z.avail_out;
    // A call of inflate may give no bytes (a header, a member's end), and 0 means the end to the
    // reader, so go on until some bytes come or the stream really ends.
    while (z.avail_out == wanted) {
        if (!fillinput()) {
            if (!problem_.empty()) {
                return fail(problem_);
            }
            return fail("the compressed file is cut short");
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // Another member may follow; anything else after a member is not gzip data.
            if (z.avail_in == 0 && !fillinput()) {
                if (!problem_.empty()) {
                    return fail(problem_);
                }
                ended_ = true;
                break;
            }
            if (z.avail_in >= 2 && !isgzip({reinterpret_cast<const char*>(z.next_in), 2})) {
                return fail("the compressed file holds other data after its end");
            }
            if (inflateReset(&z) != Z_OK) {
                return fail("the compressed data is damaged");
            }
        } else if (result == Z_MEM_ERROR) {
            return fail("no memory to unpack the compressed file");
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return fail("the compressed data is damaged");
        }
    }
    return static_cast<std::ptrdiff_t>(wanted - z.avail_out);
}

std::string_view PeekedSource::peek(std::size_t count) {
    count = std::min(count, sizeof peeked_);
    while (!failed_ && end_ < count) {
        const std::ptrdiff_t got = source_.read(peeked_ + end_, count - end_);
        if (got <= 0) {
            failed_ = got < 0;
            break;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return {peeked_ + start_, end_ - start_};
}

std::ptrdiff_t PeekedSource::read(char* buffer, std::size_t size) {
    if (start_ < end_) {
        const std::size_t count = std::min(size, end_ - start_);
        std::memcpy(buffer, peeked_ + start_, count);
        start_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    if (failed_) {
        failed_ = false;
        return -1;
    }
    return source_.read(buffer, size);
}

}  // namespace logutil::cli

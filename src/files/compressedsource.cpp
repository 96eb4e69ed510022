/*
 * Recognises a compressed format by its first bytes and unpacks bzip2, xz and zstd data as it is
 * read. PeekedSource holds back the first bytes for compressionof and then gives them out again,
 * so the source that unpacker builds over it still sees the whole file. Each unpacking read takes
 * input(), hands it to the library, tells use() how much went, and goes round until some bytes are
 * out, since a 0 means the end. When a stream or frame is whole, what follows must be another of
 * its kind or the end of the input.
 */
#include "files/compressedsource.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "files/gzipsource.hpp"

namespace logutil {

namespace {

bool beginswith(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// The most a library call takes or gives at once, for the libraries that count in unsigned int.
unsigned int clamped(std::size_t size) {
    return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX));
}

}  // namespace

Compression compressionof(std::string_view first) {
    using namespace std::string_view_literals;
    if (isgzip(first)) {
        return Compression::gzip;
    }
    // The fourth byte is the block size digit, so "BZh9" is bzip2 while a text that begins
    // "BZhello" is not.
    if (beginswith(first, "BZh") && first.size() >= 4 && first[3] >= '1' && first[3] <= '9') {
        return Compression::bzip2;
    }
    // The sv suffix keeps the closing NUL in the magic; as a plain C string it would match on five
    // bytes.
    if (beginswith(first, "\xFD\x37\x7A\x58\x5A\x00"sv)) {
        return Compression::xz;
    }
    // A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F) that zstd reads past.
    if (beginswith(first, "\x28\xB5\x2F\xFD"sv) ||
        (first.size() >= 4 && (static_cast<unsigned char>(first[0]) & 0xF0) == 0x50 &&
         first.substr(1, 3) == "\x2A\x4D\x18"sv)) {
        // The magic is stored low byte first, so the part that varies is in the first byte: 5A 2A
        // 4D 18 passes, as 0x5A & 0xF0 is 0x50.
        return Compression::zstd;
    }
    // The lz4 frame format, and the legacy one lz4 -l writes.
    if (beginswith(first, "\x04\x22\x4D\x18"sv) || beginswith(first, "\x02\x21\x4C\x18"sv)) {
        return Compression::lz4;
    }
    if (beginswith(first, "\x1F\x9D"sv)) {
        return Compression::compress;
    }
    if (beginswith(first, "LZIP"sv)) {
        return Compression::lzip;
    }
    // Nine bytes with a NUL inside, the longest magic here, which compressionmagicsize has to
    // cover.
    if (beginswith(first, "\x89LZO\0\r\n\x1A\n"sv)) {
        return Compression::lzop;
    }
    return Compression::none;
}

std::string_view compressionname(Compression compression) {
    switch (compression) {
        case Compression::none:
            return "nothing";
        case Compression::gzip:
            return "gzip";
        case Compression::bzip2:
            return "bzip2";
        case Compression::xz:
            return "xz";
        case Compression::zstd:
            return "zstd";
        case Compression::lz4:
            return "lz4";
        case Compression::compress:
            return "compress";
        case Compression::lzip:
            return "lzip";
        case Compression::lzop:
            return "lzop";
    }
    // Reached only by a value that is none of the enumerators.
    return "nothing";
}

// bzip2

struct Bzip2Source::Stream {
    bz_stream bz{};
    // True while bz holds a started decoder, so that stop() frees it once and read() never runs
    // one that failed to start.
    bool ready = false;

    // Frees nothing, so a decoder already running must be stopped first. It also clears the input
    // and output pointers, which the caller has to set again.
    bool start() {
        // Null allocator fields make libbz2 use malloc and free.
        bz = bz_stream{};
        ready = BZ2_bzDecompressInit(&bz, 0, 0) == BZ_OK;
        return ready;
    }
    void stop() {
        if (ready) {
            BZ2_bzDecompressEnd(&bz);
            ready = false;
        }
    }
};

Bzip2Source::Bzip2Source(ByteSource& compressed)
    : UnpackingSource(compressed), stream_(std::make_unique<Stream>()) {
    // A failed start is not reported here: ready stays false and the first read fails for want of
    // memory.
    stream_->start();
}

Bzip2Source::~Bzip2Source() {
    stream_->stop();
}

std::ptrdiff_t Bzip2Source::read(char* buffer, std::size_t size) {
    // Once ended_ is set the decoder is left alone: 0 after a good end, -1 when a problem was
    // recorded.
    if (ended_) {
        return problem().empty() ? 0 : -1;
    }
    if (!stream_->ready) {
        return fail(unpacking::nomemory);
    }
    bz_stream& bz = stream_->bz;
    bz.next_out = buffer;
    bz.avail_out = clamped(size);
    // Output is counted from this clamped figure, not from size, which may be larger.
    const unsigned int wanted = bz.avail_out;
    while (bz.avail_out == wanted) {
        const std::span<const unsigned char> in = input();
        if (in.empty() && inputfailed()) {
            return inputended();
        }
        bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        bz.avail_in = clamped(in.size());
        const int result = BZ2_bzDecompress(&bz);
        // Of 4096 bytes offered with 96 left over, 4000 are used. This comes before afterstream,
        // which must look at the bytes behind the stream.
        use(clamped(in.size()) - bz.avail_in);
        if (result == BZ_STREAM_END) {
            // Another stream may follow; anything else after a stream is not bzip2 data.
            const After after = afterstream("BZh");
            if (after == After::failed) {
                return -1;
            }
            if (after == After::end) {
                // Nothing follows, so whatever this call made is returned; if that is 0 bytes, it
                // is the true end.
                break;
            }
            // Taken before start() wipes the counts. With 8192 wanted and 8000 still free, 192
            // bytes are made; the new stream would write from buffer + 192, and the loop ends
            // because 8000 is not 8192.
            const unsigned int produced = wanted - bz.avail_out;
            stream_->stop();
            if (!stream_->start()) {
                return fail(unpacking::nomemory);
            }
            bz.next_out = buffer + produced;
            bz.avail_out = wanted - produced;
        } else if (result == BZ_MEM_ERROR) {
            return fail(unpacking::nomemory);
        } else if (result == BZ_DATA_ERROR) {
            return fail(unpacking::damaged, "data integrity error");
        } else if (result == BZ_DATA_ERROR_MAGIC) {
            return fail(unpacking::damaged, "not bzip2 data");
        } else if (result != BZ_OK) {
            return fail(unpacking::damaged);
        } else if (in.empty() && bz.avail_out == wanted) {
            // With no input left and nothing given out, the stream is cut short. Had bytes come
            // out, they would be returned first and the cut found by the next call.
            return inputended();
        }
    }
    return static_cast<std::ptrdiff_t>(wanted - bz.avail_out);
}

// xz

namespace {
// Split after \xFD because the 7 would otherwise be read as part of the hex escape; the length is
// given because the magic ends in a NUL.
constexpr std::string_view xzmagic(
    "\xFD"
    "7zXZ\0",
    6);
// A zstd frame, and the first byte of a skippable frame, whose other three are these.
constexpr std::string_view zstdmagic("\x28\xB5\x2F\xFD", 4);
constexpr std::string_view skippablemagic("\x2A\x4D\x18", 3);
}  // namespace

struct XzSource::Stream {
    lzma_stream z = LZMA_STREAM_INIT;
    bool ready = false;
};

XzSource::XzSource(ByteSource& compressed)
    : UnpackingSource(compressed), stream_(std::make_unique<Stream>()) {
    // No memory limit, and no flag for concatenated streams, so that the decoder stops at each
    // stream's end and read() can look at what follows.
    stream_->ready = lzma_stream_decoder(&stream_->z, UINT64_MAX, 0) == LZMA_OK;
}

XzSource::~XzSource() {
    // Needs no test of ready: lzma_end accepts a stream that was only set to LZMA_STREAM_INIT.
    lzma_end(&stream_->z);
}

std::ptrdiff_t XzSource::read(char* buffer, std::size_t size) {
    if (ended_) {
        return problem().empty() ? 0 : -1;
    }
    if (!stream_->ready) {
        return fail(unpacking::nomemory);
    }
    lzma_stream& z = stream_->z;
    z.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    z.avail_out = size;
    while (z.avail_out == size) {
        const std::span<const unsigned char> in = input();
        if (in.empty() && inputfailed()) {
            return inputended();
        }
        z.next_in = in.data();
        z.avail_in = in.size();
        // The decoder learns of the end of the input only from LZMA_FINISH.
        const lzma_ret result = lzma_code(&z, in.empty() ? LZMA_FINISH : LZMA_RUN);
        use(in.size() - z.avail_in);
        // The reasons are those the xz program gives.
        switch (result) {
            case LZMA_OK:
                break;
            case LZMA_STREAM_END: {
                // Streams one after another, as xz writes them with padding of NUL bytes between;
                // anything else after a stream is not xz data. One stream at a time, so that what
                // follows is told apart from a stream cut short.
                for (std::span<const unsigned char> rest = input();
                     !rest.empty() && rest.front() == 0; rest = input()) {
                    // Padding may run over several inputs, so a piece made up of NULs is used
                    // whole and the next one looked at. From 00 00 00 00 FD, four bytes go.
                    use(static_cast<std::size_t>(
                        std::find_if(rest.begin(), rest.end(),
                                     [](unsigned char c) { return c != 0; }) -
                        rest.begin()));
                }
                const After after = afterstream(xzmagic);
                if (after == After::failed) {
                    return -1;
                }
                if (after == After::end) {
                    // Returns from here, since a break would only leave the switch and the loop
                    // would call a finished decoder again.
                    return static_cast<std::ptrdiff_t>(size - z.avail_out);
                }
                const std::size_t produced = size - z.avail_out;
                lzma_end(&z);
                z = LZMA_STREAM_INIT;
                if (lzma_stream_decoder(&z, UINT64_MAX, 0) != LZMA_OK) {
                    return fail(unpacking::nomemory);
                }
                // The fresh lzma_stream has no output set. What the ended stream gave stays in the
                // buffer, and the next one writes behind it.
                z.next_out = reinterpret_cast<std::uint8_t*>(buffer) + produced;
                z.avail_out = size - produced;
                break;
            }
            // liblzma answers so when calls in a row make no progress. There is room for output
            // here, so it is the input that has run out inside a stream.
            case LZMA_BUF_ERROR:
                return inputended();
            case LZMA_MEM_ERROR:
                return fail(unpacking::nomemory);
            case LZMA_FORMAT_ERROR:
                return fail(unpacking::damaged, "file format not recognized");
            case LZMA_OPTIONS_ERROR:
                return fail(unpacking::damaged, "unsupported options");
            case LZMA_DATA_ERROR:
                return fail(unpacking::damaged, "compressed data is corrupt");
            default:
                return fail(unpacking::damaged);
        }
    }
    return static_cast<std::ptrdiff_t>(size - z.avail_out);
}

// zstd

struct ZstdSource::Stream {
    ZSTD_DStream* d = ZSTD_createDStream();
    // Whether the last frame read is whole, so that the input may end here.
    bool framecomplete = false;
};

ZstdSource::ZstdSource(ByteSource& compressed)
    : UnpackingSource(compressed), stream_(std::make_unique<Stream>()) {
    // A decoder that cannot be set up is dropped, so that a null d is the one sign of failure that
    // read() tests. Freeing a null one later does nothing.
    if (stream_->d != nullptr && ZSTD_isError(ZSTD_initDStream(stream_->d)) != 0) {
        ZSTD_freeDStream(stream_->d);
        stream_->d = nullptr;
    }
}

ZstdSource::~ZstdSource() {
    ZSTD_freeDStream(stream_->d);
}

std::ptrdiff_t ZstdSource::read(char* buffer, std::size_t size) {
    if (ended_) {
        return problem().empty() ? 0 : -1;
    }
    if (stream_->d == nullptr) {
        return fail(unpacking::nomemory);
    }
    ZSTD_outBuffer out{buffer, size, 0};
    while (out.pos == 0) {
        const std::span<const unsigned char> in = input();
        if (in.empty()) {
            // Asked before framecomplete, so that a read error between two frames is not taken for
            // a good end.
            if (inputfailed()) {
                return inputended();
            }
            if (stream_->framecomplete) {
                ended_ = true;
                break;
            }
        } else if (stream_->framecomplete) {
            // Another frame may follow, a skippable one too; anything else is not zstd data.
            const std::string_view next(reinterpret_cast<const char*>(in.data()),
                                        std::min<std::size_t>(in.size(), 4));
            // The input may hold fewer than four bytes of the next magic, so only those present
            // are compared. A lone 28 B5 passes, and the decoder itself checks the rest.
            const bool skippable = (in[0] & 0xF0) == 0x50 &&
                                   next.substr(1) == skippablemagic.substr(0, next.size() - 1);
            if (!skippable && next != zstdmagic.substr(0, next.size())) {
                return fail(unpacking::trailing);
            }
        }
        // With no input left, the call gives what the decoder still holds.
        ZSTD_inBuffer zin{in.data(), in.size(), 0};
        const std::size_t result = ZSTD_decompressStream(stream_->d, &out, &zin);
        use(zin.pos);
        if (ZSTD_isError(result) != 0) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) {
                return fail(unpacking::nomemory);
            }
            return fail(unpacking::damaged, ZSTD_getErrorName(result));
        }
        // zstd returns 0 when a frame is decoded and all its output is given out, and more than 0
        // while it expects more. Errors are large values of the same type, so they are sorted out
        // above.
        stream_->framecomplete = result == 0;
        if (in.empty() && out.pos == 0 && !stream_->framecomplete) {
            return inputended();
        }
    }
    return static_cast<std::ptrdiff_t>(out.pos);
}

// The source made goes on reading from compressed, which must therefore outlive it.
std::unique_ptr<UnpackingSource> unpacker(Compression compression, ByteSource& compressed) {
    switch (compression) {
        case Compression::gzip:
            return std::make_unique<GzipSource>(compressed);
        case Compression::bzip2:
            return std::make_unique<Bzip2Source>(compressed);
        case Compression::xz:
            return std::make_unique<XzSource>(compressed);
        case Compression::zstd:
            return std::make_unique<ZstdSource>(compressed);
        default:
            // For none, and for the formats that are recognised but have no reader here.
            return nullptr;
    }
}

// Peeking

std::string_view PeekedSource::peek(std::size_t count) {
    count = std::min(count, sizeof peeked_);
    // A source may give less than asked: for a count of 9, a first read of 4 is followed by one
    // for 5 at peeked_ + 4.
    while (!failed_ && end_ < count) {
        const std::ptrdiff_t got = source_.read(peeked_ + end_, count - end_);
        if (got <= 0) {
            // Only an error is remembered. At a plain end, read() asks the source again.
            failed_ = got < 0;
            break;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return {peeked_ + start_, end_ - start_};
}

std::ptrdiff_t PeekedSource::read(char* buffer, std::size_t size) {
    // Held bytes go out alone, even into a larger buffer: after a peek of 9, a read of 4096 gives
    // 9.
    if (start_ < end_) {
        const std::size_t count = std::min(size, end_ - start_);
        std::memcpy(buffer, peeked_ + start_, count);
        start_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    if (failed_) {
        // The error from peeking is given once, after the held bytes; later reads go to the
        // source.
        failed_ = false;
        return -1;
    }
    return source_.read(buffer, size);
}

}  // namespace logutil

/*
 * Hands a decompressor its compressed bytes through one buffer, and settles how a read ends: a
 * clean end or a problem, each setting ended_.
 */
#include "files/unpackingsource.hpp"

#include <algorithm>
#include <utility>

namespace logutil {

namespace {
// Big enough that the compressed file is read in few calls, small enough to stay in cache.
constexpr std::size_t inputsize = std::size_t{1} << 17;
}  // namespace

UnpackingSource::UnpackingSource(ByteSource& compressed)
    : compressed_(compressed), buffer_(inputsize) {}

std::span<const unsigned char> UnpackingSource::input() {
    // Reads again only once every byte was used, as a refill overwrites the buffer and so any span
    // given before; after an end or error the source is not asked again.
    if (start_ == end_ && !inputended_) {
        const std::ptrdiff_t got =
            compressed_.read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
        start_ = 0;
        end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        inputended_ = got <= 0;
        inputfailed_ = got < 0;
    }
    return {buffer_.data() + start_, end_ - start_};
}

std::ptrdiff_t UnpackingSource::fail(std::string_view problem, std::string reason) {
    // Kept as a view, so the text must outlive this object, as the constants in unpacking do.
    problem_ = problem;
    reason_ = std::move(reason);
    ended_ = true;
    return -1;
}

std::ptrdiff_t UnpackingSource::inputended() {
    return fail(inputfailed_ ? unpacking::unreadable : unpacking::cutshort);
}

UnpackingSource::After UnpackingSource::afterstream(std::string_view magic) {
    const std::span<const unsigned char> more = input();
    if (more.empty()) {
        if (inputfailed()) {
            inputended();
            return After::failed;
        }
        ended_ = true;
        return After::end;
    }
    // Compares only the bytes at hand: with 2 left in the buffer and a magic of 4, those 2 decide.
    const std::string_view next(reinterpret_cast<const char*>(more.data()),
                                std::min(more.size(), magic.size()));
    if (next != magic.substr(0, next.size())) {
        fail(unpacking::trailing);
        return After::failed;
    }
    return After::another;
}

}  // namespace logutil

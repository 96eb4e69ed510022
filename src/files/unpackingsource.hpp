#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bytesource.hpp"

namespace logutil {

// A source that unpacks the compressed bytes of another one as they are read, straight into the
// reader's buffer: nothing is unpacked ahead, to disk or to memory. Damaged or cut-short data is a
// read error, never the end of a shorter text.
class UnpackingSource : public ByteSource {
public:
    // Why the last read failed, in a few words; empty while none has.
    std::string_view problem() const { return problem_; }

    // What the compression library said of the failure; empty when it said nothing.
    const std::string& reason() const { return reason_; }

protected:
    explicit UnpackingSource(ByteSource& compressed);

    // The compressed bytes not yet used, read from the compressed source once all are used; empty
    // at its end, or when it fails (with the problem set).
    std::span<const unsigned char> input();

    // Marks count bytes of input() as used.
    void use(std::size_t count) { start_ += count; }

    // Ends the reading with a problem: every read from now on fails.
    std::ptrdiff_t fail(std::string_view problem, std::string reason = {});

    // Ends the reading where the input ended too soon: cut short, or a read error.
    std::ptrdiff_t inputended();

    // Whether a read error of the compressed source is what ended input().
    bool inputfailed() const { return inputfailed_; }

    // What comes after one stream of a format whose streams may follow one another: another
    // stream (the input goes on as magic begins), the end of all, or a failure, recorded as one
    // of the input or as other data after the end.
    enum class After { another, end, failed };
    After afterstream(std::string_view magic);

    bool ended_ = false;

private:
    ByteSource& compressed_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool inputended_ = false;
    bool inputfailed_ = false;
    std::string_view problem_;
    std::string reason_;
};

// The problems an unpacking source reports.
namespace unpacking {
inline constexpr std::string_view cutshort = "the compressed file is cut short";
inline constexpr std::string_view damaged = "the compressed data is damaged";
inline constexpr std::string_view trailing = "the compressed file holds other data after its end";
inline constexpr std::string_view nomemory = "no memory to unpack the compressed file";
inline constexpr std::string_view unreadable = "the compressed file could not be read";
}  // namespace unpacking

}  // namespace logutil

#include "runtime/filerange.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "runtime/textsearch.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace logutil {

namespace {

constexpr std::uint64_t pagesize = 4096;
constexpr std::uint64_t none = static_cast<std::uint64_t>(-1);

// The first line start after offset at - 1 that lies before size, where at > 0; none when no line
// starts there, or when a line's end is its last byte, a CR that may yet be followed by an LF;
// failed when a read fails.
std::uint64_t linestartfrom(const ReadAt& readat, std::uint64_t size, std::uint64_t at,
                            bool& failed) {
    // The byte before at decides whether at starts a line itself.
    std::array<char, 65536> buffer;
    bool aftercr = false;
    for (std::uint64_t offset = at - 1; offset < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        const std::ptrdiff_t got = readat(buffer.data(), want, offset);
        if (got <= 0) {
            failed = got < 0;
            return none;
        }
        const char* const first = buffer.data();
        const char* const last = first + got;
        if (aftercr) {
            // A CR last in the bytes read before: an LF first in these pairs with it.
            const std::uint64_t start = offset + (*first == '\n' ? 1 : 0);
            return start < size ? start : none;
        }
        if (const char* end = findlineend(first, last); end != last) {
            const std::uint64_t at = offset + static_cast<std::uint64_t>(end - first);
            if (*end == '\n') {
                return at + 1 < size ? at + 1 : none;
            }
            if (end + 1 != last) {
                const std::uint64_t start = at + (end[1] == '\n' ? 2 : 1);
                return start < size ? start : none;
            }
            aftercr = true;
        }
        offset += static_cast<std::uint64_t>(got);
    }
    return none;
}

}  // namespace

ReadAt fileat([[maybe_unused]] int descriptor) {
#if defined(__unix__) || defined(__APPLE__)
    return [descriptor](char* buffer, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t got = ::pread(descriptor, buffer, size, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    };
#else
    return [](char*, std::size_t, std::uint64_t) -> std::ptrdiff_t { return -1; };
#endif
}

std::ptrdiff_t RangeSource::read(char* buffer, std::size_t size) {
    if (at_ >= to_) {
        return 0;
    }
    auto count = static_cast<std::uint64_t>(size);
    count = std::min(count, to_ - at_);
    // A range that starts inside a page is read up to the page's end first: every read after that
    // lands on whole pages of the file, as the line reader's buffer expects.
    if (at_ % pagesize != 0 && count > pagesize - at_ % pagesize) {
        count = pagesize - at_ % pagesize;
    }
    const std::ptrdiff_t got = readat_(buffer, static_cast<std::size_t>(count), at_);
    if (got > 0) {
        at_ += static_cast<std::uint64_t>(got);
    }
    return got;
}

std::vector<std::uint64_t> linecuts(const ReadAt& readat, std::uint64_t size, std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    std::vector<std::uint64_t> cuts(count + 1, 0);
    for (std::size_t k = 1; k < count; ++k) {
        const std::uint64_t aim = size / count * k + size % count * k / count;
        cuts[k] = cuts[k - 1];
        if (aim <= cuts[k - 1]) {
            continue;
        }
        bool failed = false;
        const std::uint64_t start = linestartfrom(readat, size, aim, failed);
        if (failed) {
            return {};
        }
        if (start == none) {
            // No later line start either: the rest goes to the last range.
            std::fill(cuts.begin() + static_cast<std::ptrdiff_t>(k) + 1, cuts.end(), cuts[k]);
            break;
        }
        cuts[k] = start;
    }
    cuts[count] = size;
    return cuts;
}

}  // namespace logutil

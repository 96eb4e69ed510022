#include "files/listpieces.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/iplistfile.hpp"
#include "runtime/linereader.hpp"
#include "runtime/parallel.hpp"

namespace logutil {

namespace {

// The size of what file reads: a read tells no size, so reads of one byte find the end, a few
// dozen of them. A list that grows meanwhile is read on to its end all the same.
std::uint64_t sizeofread(const ReadAt& file) {
    char byte = 0;
    std::uint64_t past = 1;
    while (file(&byte, 1, past - 1) == 1) {
        past *= 2;
    }
    // The end lies after past / 2 - 1 bytes and at or before past - 1.
    std::uint64_t lo = past / 2;
    std::uint64_t hi = past - 1;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (file(&byte, 1, mid) == 1) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Reads the pieces, all entries or those of the lines that hold text.
bool readpieces(const ReadAt& file, const std::string_view* text, unsigned jobs,
                std::vector<PairList>& pieces, std::string& problem, std::uint64_t rangesize,
                std::int64_t* unspaced) {
    const std::uint64_t size = jobs > 1 ? sizeofread(file) : 0;
    std::vector<std::uint64_t> cuts;
    if (size / rangesize > 1) {
        // The lines that hold a text may all lie in a few ranges, as in a sorted list: ranges of
        // an eighth of the size, up to 32 a thread, taken in turn, share their cost (a megabyte
        // of lines that all match took a thread 4 ms, while the ranges without one took 0.1).
        const std::uint64_t ranges =
            text != nullptr ? std::min<std::uint64_t>(32 * std::uint64_t{jobs}, 8 * size / rangesize)
                            : std::min<std::uint64_t>(jobs, size / rangesize);
        cuts = linecuts(file, size, static_cast<std::size_t>(ranges));
    }
    if (cuts.size() < 2) {
        cuts = {0, 0};
    }
    // Each range is read to its cut, the last to wherever the file ends, as one reader would;
    // only the first begins with the file, and with a mark that is no part of an entry.
    pieces.assign(cuts.size() - 1, PairList());
    std::vector<std::string> problems(pieces.size());
    std::vector<std::int64_t> unspacedin(pieces.size());
    runparallel(pieces.size(), jobs, [&](std::size_t k) {
        const std::uint64_t to = k + 2 == cuts.size() ? RangeSource::toend : cuts[k + 1];
        RangeSource range(file, cuts[k], to);
        LineReader reader(range);
        try {
            pieces[k] = text != nullptr
                            ? readiplistholding(reader, *text, k == 0, &unspacedin[k])
                            : readiplist(reader, static_cast<std::int64_t>(cuts[k + 1] - cuts[k]),
                                         k == 0, &unspacedin[k]);
        } catch (const std::bad_alloc&) {
            problems[k] = "not enough memory";
            return;
        }
        if (reader.failed()) {
            problems[k] = std::strerror(errno);
        }
    });
    for (const std::string& failed : problems) {
        if (!failed.empty()) {
            problem = failed;
            pieces.clear();
            return false;
        }
    }
    if (unspaced != nullptr) {
        for (const std::int64_t count : unspacedin) {
            *unspaced += count;
        }
    }
    return true;
}

}  // namespace

bool readlistpieces(const ReadAt& file, unsigned jobs, std::vector<PairList>& pieces,
                    std::string& problem, std::uint64_t rangesize, std::int64_t* unspaced) {
    return readpieces(file, nullptr, jobs, pieces, problem, rangesize, unspaced);
}

bool readlistpiecesholding(const ReadAt& file, std::string_view text, unsigned jobs,
                           std::vector<PairList>& pieces, std::string& problem,
                           std::uint64_t rangesize, std::int64_t* unspaced) {
    return readpieces(file, &text, jobs, pieces, problem, rangesize, unspaced);
}

}  // namespace logutil

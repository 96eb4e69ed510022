/*
 * Loads an IP list into one or more PairLists, splitting a big regular file among threads. The
 * file is sized, cut into ranges and parsed in parallel, each thread filling its own slot;
 * whatever is not split goes to readlist as one piece. Failures are kept in flags and reported
 * after the threads finish.
 */
#include "cli/listpieces.hpp"

#include <filesystem>
#include <new>
#include <system_error>

#include "cli/inputfile.hpp"
#include "cli/messages.hpp"
#include "cli/readfiles.hpp"
#include "files/iplistfile.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "runtime/parallel.hpp"

namespace logutil::cli {

bool readlistpieces(const std::string& path, bool missingisempty, unsigned jobs,
                    std::vector<PairList>& pieces, std::uint64_t rangesize) {
    pieces.clear();
    std::error_code error;
    // A failed check does not prove absence, so it goes on to the read; a missing file gives no
    // pieces.
    if (missingisempty && !std::filesystem::exists(path, error) && !error) {
        return true;
    }
    InputFile file;
    int descriptor = -1;
    std::uint64_t size = 0;
    std::vector<std::uint64_t> cuts;
    // With 4 MiB ranges, 7 MiB divides to 1 and stays whole; 10 MiB with 8 jobs asks for 2 ranges.
    if (jobs > 1 && file.open(path, Input::list) && file.regular(descriptor, size) &&
        size / rangesize > 1) {
        cuts = linecuts(fileat(descriptor), size,
                        static_cast<std::size_t>(std::min<std::uint64_t>(jobs, size / rangesize)));
    }
    if (cuts.size() < 3) {
        // One reader for it all: a small list, one job, or a file that is no plain one, whose
        // refusal readlist reports.
        pieces.resize(1);
        return readlist(path, missingisempty, pieces[0]);
    }
    // Each range is read to its cut, the last to wherever the file ends, as one reader would.
    pieces.resize(cuts.size() - 1);
    // Chars, as a vector of bool packs flags into shared words that threads cannot set
    // independently.
    std::vector<char> failed(pieces.size(), 0);
    std::vector<char> nomemory(pieces.size(), 0);
    const ReadAt readat = fileat(descriptor);
    runparallel(pieces.size(), jobs, [&](std::size_t k) {
        const std::uint64_t to = k + 2 == cuts.size() ? RangeSource::toend : cuts[k + 1];
        RangeSource range(readat, cuts[k], to);
        LineReader reader(range);
        try {
            pieces[k] =
                readiplist(reader, static_cast<std::int64_t>(cuts[k + 1] - cuts[k]), k == 0);
        } catch (const std::bad_alloc&) {
            nomemory[k] = 1;
        }
        failed[k] = reader.failed() ? 1 : 0;
    });
    // One failed range voids the whole list: the first is reported and no partial pieces remain.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (nomemory[k] != 0 || failed[k] != 0) {
            message(shownname(path), "cannot read the IP list",
                    nomemory[k] != 0 ? "not enough memory" : "a read failed");
            pieces.clear();
            return false;
        }
    }
    return true;
}

}  // namespace logutil::cli

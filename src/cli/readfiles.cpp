#include "cli/readfiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "cli/messages.hpp"
#include "files/inputfile.hpp"
#include "files/iplistfile.hpp"
#include "files/listpieces.hpp"
#include "files/logset.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"

namespace logutil::cli {

namespace {

// Opens a file named on the command line and hands its lines to read; false, with the problem
// reported as failed, when it cannot be opened or read to its end.
template <typename Read>
bool readfile(const std::string& name, Input kind, const char* failed, Read read) {
    const std::string shown = shownname(name);
    InputFile file;
    if (!file.open(name, kind)) {
        message(shown, failed, file.problem());
        return false;
    }
    LineReader reader(file.source());
    try {
        read(reader);
    } catch (const std::bad_alloc&) {
        // A line longer than memory holds.
        message(shown, failed, "not enough memory");
        return false;
    }
    if (reader.failed()) {
        message(shown, failed, file.problem());
        return false;
    }
    return true;
}

}  // namespace

bool readlogs(const std::vector<std::string>& names, PairList& logged, unsigned jobs,
              std::uint64_t rangesize) {
    LogSet set = readlogset(names, {jobs, rangesize, false});
    // The first log that failed is reported, after the warnings of the logs before it.
    for (std::size_t i = 0; i < set.logs.size(); ++i) {
        const LogOutcome& log = set.logs[i];
        if (log.state != LogState::read) {
            message(shownname(names[i]), "cannot read the log", log.problem);
            return false;
        }
        // A log of other lines alone is most likely no server log, or one whose lines changed
        // their shape: a merge of it adds nothing, and that must not pass unseen.
        if (log.size > 0 && log.connections == 0) {
            message(shownname(names[i]), "no connect lines: is this a server log?");
        }
    }
    logged = std::move(set.logged);
    return true;
}

std::string unspacedwarning(LineReader& list) {
    const UnspacedLine found = unspacedlines(list);
    if (found.count == 0) {
        return {};
    }
    const auto comma = found.text.rfind(',');
    std::string text = "line " + std::to_string(found.number) +
                       " has no blank after its comma (\"" + found.text +
                       "\") and is read as the address \"" + found.text.substr(comma + 2) + "\"";
    if (found.count > 1) {
        text += found.count == 2
                    ? ", and so is 1 other line"
                    : ", and so are " + std::to_string(found.count - 1) + " other lines";
    }
    return text;
}

namespace {

// Tells of the lines of the list at path that read without the first byte of their address, once
// its read has counted some: the list is read again to find them, which only such a list costs.
void warnunspaced(const std::string& path, std::int64_t unspaced) {
    if (unspaced == 0) {
        return;
    }
    InputFile file;
    if (file.open(path, Input::list)) {
        LineReader reader(file.source());
        if (const std::string text = unspacedwarning(reader); !text.empty()) {
            message(path, text);
        }
    }
}

}  // namespace

bool readlist(const std::string& path, bool missingisempty, PairList& list) {
    std::error_code error;
    if (missingisempty && !std::filesystem::exists(path, error) && !error) {
        list = PairList();
        return true;
    }
    std::int64_t unspaced = 0;
    const bool read =
        readfile(path, Input::list, "cannot read the IP list",
                 [&](LineReader& reader) { list = readiplist(reader, 0, true, &unspaced); });
    warnunspaced(path, unspaced);
    return read;
}

bool readlistholding(const std::string& path, std::string_view text, std::vector<PairList>& pieces,
                     unsigned jobs) {
    std::int64_t unspaced = 0;
    // A big list file is searched in ranges on threads of their own; the pieces of what they
    // find, in file order, are then the list that one reader gives.
    InputFile file;
    int descriptor = -1;
    std::uint64_t size = 0;
    if (jobs > 1 && file.open(path, Input::list) && file.regular(descriptor, size) &&
        size / listrange > 1) {
        std::string problem;
        if (!readlistpiecesholding(fileat(descriptor), text, jobs, pieces, problem, listrange,
                                   &unspaced)) {
            message(shownname(path), "cannot read the IP list", problem);
            return false;
        }
        warnunspaced(path, unspaced);
        return true;
    }
    pieces.assign(1, PairList());
    const bool read = readfile(
        path, Input::list, "cannot read the IP list",
        [&](LineReader& reader) { pieces[0] = readiplistholding(reader, text, true, &unspaced); });
    warnunspaced(path, unspaced);
    return read;
}

std::optional<PairList> readlockedlist(const ReadAt* file, std::string& problem) {
    if (file == nullptr) {
        return PairList();
    }
    RangeSource source(*file, 0, RangeSource::toend);
    LineReader reader(source);
    PairList list = readiplist(reader);
    if (reader.failed()) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    return list;
}

}  // namespace logutil::cli

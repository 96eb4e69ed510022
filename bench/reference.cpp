/*
 * Reads a log or an IP list again by plain, separate rules, giving the pairs the workspace's
 * results are compared with. Both readers take their lines from one block-wise splitter and return
 * false when the file cannot be opened or read to its end. Log pairs come back sorted and without
 * repeats, while list entries keep file order and repeats.
 */
#include "reference.hpp"

#include <algorithm>
#include <fstream>

namespace logutil::bench {

namespace {

// Calls each(line) for every line of the file; CR LF, a lone CR and a lone LF each end a line.
template <class Each>
bool eachline(const std::string& path, Each each) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<char> block(1 << 16);
    std::string line;
    bool aftercr = false;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const char* at = block.data();
        const char* const end = at + in.gcount();
        while (at != end) {
            // The flag outlives the block, so a CR LF split across two reads still ends just one
            // line.
            if (aftercr && *at == '\n') {
                ++at;  // the LF of a CR LF
            }
            aftercr = false;
            const char* lineend =
                std::find_if(at, end, [](char c) { return c == '\r' || c == '\n'; });
            line.append(at, lineend);
            if (lineend == end) {
                break;
            }
            each(line);
            line.clear();
            aftercr = *lineend == '\r';
            at = lineend + 1;
        }
    }
    // A last line without a line end still counts.
    if (!line.empty()) {
        each(line);
    }
    return in.eof();
}

// Positions from 1, as the log format is written down.
std::string characters(const std::string& text, std::size_t start, long long length) {
    if (length <= 0 || start > text.size()) {
        return {};
    }
    return text.substr(start - 1, static_cast<std::size_t>(length));
}

void sortunique(Pairs& pairs) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

}  // namespace

Pairs distinct(Pairs pairs) {
    sortunique(pairs);
    // A sole empty pair counts as no pairs; beside others it stays.
    if (pairs.size() == 1 && pairs[0].first.empty() && pairs[0].second.empty()) {
        pairs.clear();
    }
    return pairs;
}

bool referencelog(const std::string& path, Pairs& logged) {
    const std::string marker = " connected from";
    Pairs found;
    std::size_t limit = std::size_t{1} << 20;
    const bool read = eachline(path, [&](const std::string& line) {
        if (line.size() < 20 || line[19] != '(') {
            return;
        }
        // The first marker at position 21 or later.
        const std::size_t at = line.find(marker, 20);
        if (at == std::string::npos) {
            return;
        }
        const long long p = static_cast<long long>(at) + 1;
        const long long length = static_cast<long long>(line.size());
        found.emplace_back(characters(line, 21, p - 21),
                           characters(line, static_cast<std::size_t>(p + 16), length - p - 16));
        // Big logs repeat the same pairs: keep the work list short.
        if (found.size() > limit) {
            sortunique(found);
            // Doubling keeps a mostly distinct list from being sorted again at every new pair.
            limit = std::max(limit, 2 * found.size());
        }
    });
    logged = distinct(std::move(found));
    return read;
}

bool referencelist(const std::string& path, Pairs& entries) {
    entries.clear();
    return eachline(path, [&](const std::string& line) {
        if (line.empty()) {
            return;
        }
        // The last comma splits, so an alias may hold commas itself.
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos) {
            entries.emplace_back();
        } else {
            // Skips the comma and one character after it; for "bob," that start lies past the end,
            // where substr would throw.
            entries.emplace_back(line.substr(0, comma),
                                 comma + 2 <= line.size() ? line.substr(comma + 2) : "");
        }
    });
}

}  // namespace logutil::bench

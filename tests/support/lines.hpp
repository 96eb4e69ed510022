#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/linereader.hpp"

namespace logutil::testing {

// The lines of a file: each ends at CR LF, at a lone CR or at a lone LF; the last needs no end.
// As views into bytes, or copies.
template <typename Text = std::string>
std::vector<Text> referencelines(std::string_view bytes) {
    std::vector<Text> lines;
    std::size_t start = 0;
    // The next CR and the next LF, each searched for again only once passed.
    std::size_t cr = bytes.find('\r');
    std::size_t lf = bytes.find('\n');
    while (start < bytes.size()) {
        cr = cr < start ? bytes.find('\r', start) : cr;
        lf = lf < start ? bytes.find('\n', start) : lf;
        const std::size_t end = std::min(cr, lf);
        lines.emplace_back(bytes.substr(start, end - start));
        if (end == std::string_view::npos) {
            break;
        }
        const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
    return lines;
}

// Every line that reader has left, without its line end: the runs of whole lines that readlines
// gives, each split where its lines end.
inline std::vector<std::string> readalllines(LineReader& reader) {
    std::vector<std::string> lines;
    for (std::string_view run = reader.readlines(); !run.empty(); run = reader.readlines()) {
        for (std::string& line : referencelines(run)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

}  // namespace logutil::testing

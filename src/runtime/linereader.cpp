#include "runtime/linereader.hpp"

#include <algorithm>
#include <cstring>

namespace logutil {

namespace {
constexpr std::size_t none = static_cast<std::size_t>(-1);
}

LineReader::LineReader(std::FILE* file, std::size_t blocksize)
    : file_(file), buffer_(std::max<std::size_t>(blocksize, 2)), cr_{none, 0}, lf_{none, 0} {}

std::size_t LineReader::next(Scan& scan, char byte) {
    if (scan.at != none && scan.at >= pos_) {
        return scan.at;
    }
    const std::size_t from = std::max(pos_, scan.searchedto);
    if (from < end_) {
        if (const void* hit = std::memchr(buffer_.data() + from, byte, end_ - from)) {
            scan.at = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data());
            scan.searchedto = scan.at + 1;
            return scan.at;
        }
    }
    scan.at = none;
    scan.searchedto = end_;
    return none;
}

bool LineReader::fill() {
    if (eof_) {
        return false;
    }
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        for (Scan* scan : {&cr_, &lf_}) {
            scan->at = (scan->at != none && scan->at >= pos_) ? scan->at - pos_ : none;
            scan->searchedto = scan->searchedto > pos_ ? scan->searchedto - pos_ : 0;
        }
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buffer_.size()) {
        // A line longer than the buffer: keep all of it.
        buffer_.resize(buffer_.size() * 2);
    }
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    if (got == 0) {
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
        return false;
    }
    end_ += got;
    return true;
}

bool LineReader::atend() {
    return pos_ == end_ && !fill();
}

std::string_view LineReader::readline() {
    for (;;) {
        const std::size_t at = std::min(next(cr_, '\r'), next(lf_, '\n'));
        if (at != none) {
            const bool cr = buffer_[at] == '\r';
            if (cr && at + 1 == end_ && !eof_) {
                fill();  // the byte after this CR decides whether it pairs with an LF
                continue;
            }
            const std::string_view line(buffer_.data() + pos_, at - pos_);
            const bool crlf = cr && at + 1 < end_ && buffer_[at + 1] == '\n';
            pos_ = at + (crlf ? 2 : 1);
            return line;
        }
        if (!fill()) {
            const std::string_view line(buffer_.data() + pos_, end_ - pos_);
            pos_ = end_;
            return line;
        }
    }
}

}  // namespace logutil

#pragma once

#include <random>
#include <string>
#include <vector>

#include "runtime/bytesource.hpp"
#include "runtime/linereader.hpp"
#include "support/lines.hpp"

namespace logutil::testing {

// The lines a reader reads from a source, in blocks of blocksize bytes, and whether it failed.
inline std::vector<std::string> lines(ByteSource& source, std::size_t blocksize, bool& failed) {
    LineReader reader(source, blocksize);
    std::vector<std::string> read = readalllines(reader);
    failed = reader.failed();
    return read;
}

// Lines of random lengths, the same for the same count.
inline std::string sometext(std::size_t lines) {
    std::mt19937 random(7);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(random()) + std::string(random() % 200, 'x') + "\r\n";
    }
    return text;
}

// The first count bytes of a text, then a read error, as a failing disk gives.
class FailingSource : public ByteSource {
public:
    FailingSource(std::string_view bytes, std::size_t count) : memory_(bytes.substr(0, count)) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        const std::ptrdiff_t got = memory_.read(buffer, size);
        return got > 0 ? got : -1;
    }

private:
    MemorySource memory_;
};

}  // namespace logutil::testing

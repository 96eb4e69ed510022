#include "runtime/readahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <string>

#include "runtime/linereader.hpp"

namespace logutil {
namespace {

// Gives the bytes of a text a few at a time, in sizes that change from read to read, then its
// end, or a failure where failat says; and counts its reads.
class ChoppySource : public ByteSource {
public:
    explicit ChoppySource(std::string text, bool fails = false)
        : text_(std::move(text)), fails_(fails) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        ++reads;
        if (at_ == text_.size()) {
            return fails_ ? -1 : 0;
        }
        const std::size_t count =
            std::min({size, text_.size() - at_, std::size_t{1} + static_cast<std::size_t>(reads % 5)});
        text_.copy(buffer, count, at_);
        at_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    std::atomic<int> reads = 0;

private:
    std::string text_;
    std::size_t at_ = 0;
    bool fails_;
};

// Never ends: a reader that stops early must not wait for it.
class EndlessSource : public ByteSource {
public:
    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        std::fill(buffer, buffer + size, 'x');
        return static_cast<std::ptrdiff_t>(size);
    }
};

std::string sample() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    }
    return text;
}

// Every byte once and in order, then the source's own end or failure, again at every later read,
// whatever the buffers' size and number and the sizes asked for.
TEST(ReadAheadSource, GivesTheSourcesBytesThenItsEndOrFailure) {
    const std::string text = sample();
    for (const bool fails : {false, true}) {
        for (std::size_t buffersize : {1, 2, 3, 7, 64, 100000}) {
            for (std::size_t buffers : {2, 3}) {
                for (std::size_t asked : {1, 5, 4096}) {
                    ChoppySource source(text, fails);
                    ReadAheadSource ahead(source, buffersize, buffers);
                    std::string got;
                    char buffer[4096];
                    std::ptrdiff_t n;
                    while ((n = ahead.read(buffer, asked)) > 0) {
                        got.append(buffer, static_cast<std::size_t>(n));
                    }
                    const std::string where = std::to_string(buffersize) + " bytes, " +
                                              std::to_string(buffers) + " buffers, " +
                                              std::to_string(asked) + " asked";
                    EXPECT_EQ(got, text) << where;
                    EXPECT_EQ(n, fails ? -1 : 0) << where;
                    EXPECT_EQ(ahead.read(buffer, asked), n) << where;
                    // The source is not read past its end or its failure.
                    const int reads = source.reads;
                    EXPECT_EQ(ahead.read(buffer, asked), n) << where;
                    EXPECT_EQ(source.reads, reads) << where;
                }
            }
        }
    }
}

// The lines of a text, as readlinewith gives those that hold "line", and whether a run of
// readlines ever ended inside a CR LF.
struct Lines {
    std::vector<std::string> lines;
    std::string joined;
    bool splitcrlf = false;
};
Lines linesof(ByteSource& source) {
    Lines got;
    {
        LineReader reader(source, 16);
        std::string_view line;
        std::size_t at;
        while (reader.readlinewith("line", 0, line, at, {})) {
            got.lines.emplace_back(line);
        }
        EXPECT_FALSE(reader.failed());
    }
    return got;
}
Lines runsof(ByteSource& source) {
    Lines got;
    LineReader reader(source, 16);
    for (std::string_view run; !(run = reader.readlines()).empty();) {
        got.splitcrlf = got.splitcrlf || (got.joined.ends_with('\r') && run.starts_with('\n'));
        got.joined += run;
    }
    EXPECT_FALSE(reader.failed());
    return got;
}

// Lines whose ends fall across the hand-over of every buffer (inside a CR LF, after a lone CR,
// at the very end) read as from the source itself.
TEST(ReadAheadSource, LinesReadAsFromTheSourceWhereverTheBuffersEnd) {
    const std::string text = sample() + "last line without an end\r";
    MemorySource plain(text);
    const std::vector<std::string> expected = linesof(plain).lines;
    ASSERT_EQ(expected.size(), 301u);
    for (std::size_t buffersize = 1; buffersize <= 9; ++buffersize) {
        ChoppySource source(text);
        ReadAheadSource ahead(source, buffersize, 2);
        EXPECT_EQ(linesof(ahead).lines, expected) << buffersize;
        ChoppySource again(text);
        ReadAheadSource runs(again, buffersize, 2);
        const Lines got = runsof(runs);
        EXPECT_EQ(got.joined, text) << buffersize;
        EXPECT_FALSE(got.splitcrlf) << buffersize;
    }
}

// A reader that stops before the end lets the thread go, however far the source goes on.
TEST(ReadAheadSource, AReaderThatStopsEarlyEndsTheThread) {
    for (int round = 0; round < 20; ++round) {
        EndlessSource endless;
        ReadAheadSource ahead(endless, 1 << round % 12, 2);
        char buffer[100];
        EXPECT_GT(ahead.read(buffer, sizeof buffer), 0);
    }
    EndlessSource endless;
    const ReadAheadSource untouched(endless, 10, 3);
}

}  // namespace
}  // namespace logutil

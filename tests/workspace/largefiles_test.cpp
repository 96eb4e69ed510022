#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/fakes.hpp"
#include "support/memory.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::Pairs;

constexpr std::size_t megabyte = std::size_t{1} << 20;

// A part of a file: its text, written so many times over.
struct Piece {
    std::string text;
    std::size_t times = 1;
};

Piece filler(char c, std::size_t megabytes) {
    return {std::string(megabyte, c), megabytes};
}

// Texts of a megabyte and more are compared, and shown on failure, by their length and byte.
std::string describe(const std::string& text) {
    if (text.size() < megabyte) {
        return text;
    }
    const bool uniform =
        std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; });
    return std::to_string(text.size()) + (uniform ? " times " + text.substr(0, 1) : " mixed bytes");
}

Pairs describe(const Pairs& pairs) {
    Pairs described;
    for (const auto& [alias, address] : pairs) {
        described.emplace_back(describe(alias), describe(address));
    }
    return described;
}

struct LargeCase : testing::NamedCase {
    bool iplist;  // the IP list reader, else the server log reader
    std::vector<Piece> pieces;
    Pairs pairs;  // as describe() shows them
};

class LargeFile : public ::testing::TestWithParam<LargeCase> {
protected:
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;

    // Written a megabyte at a time, so that the test never holds the whole file itself.
    std::string write(const std::vector<Piece>& pieces, std::size_t& size) {
        const std::string path = dir.file("large.txt");
        std::ofstream out(path, std::ios::binary);
        size = 0;
        for (const Piece& piece : pieces) {
            for (std::size_t n = 0; n < piece.times; ++n) {
                out.write(piece.text.data(), static_cast<std::streamsize>(piece.text.size()));
                size += piece.text.size();
            }
        }
        EXPECT_TRUE(out.good());
        return path;
    }
};

// However long a line is, it is read whole and becomes the entry it spells, in memory that grows
// in step with the file.
TEST_P(LargeFile, IsReadWholeInMemoryInStepWithItsSize) {
    const LargeCase& c = GetParam();
    std::size_t size = 0;
    const std::string path = write(c.pieces, size);

    const testing::MemoryWatch memory;
    if (c.iplist) {
        testing::setiplistpath(w, path);
        w.loadiplist();
    } else {
        testing::setlogfilepath(w, path);
        w.loadlogfile();
    }
    const auto growth = memory.peakgrowth();

    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(describe(c.iplist ? testing::listpairs(w) : testing::loggedpairs(w)), c.pairs);
    EXPECT_EQ(c.iplist ? testing::state(w).listloaded : testing::state(w).logloaded, 1);
    if (growth) {
        RecordProperty("peakgrowthmegabytes", std::to_string(*growth / megabyte));
        EXPECT_LT(*growth, 5 * size) << "peak memory growth for a file of " << size << " bytes";
    }
}

const std::string time = "[21:03:09] Server: (";

INSTANTIATE_TEST_SUITE_P(
    Hostile, LargeFile,
    ::testing::Values(
        LargeCase{{"LogLineOfOneHundredMegabytes"},
                  false,
                  {{time}, filler('x', 100), {" connected from 10.0.0.1)\r\n"}},
                  {{"104857600 times x", "10.0.0.1"}}},
        LargeCase{{"LogLinesOfTenMegabytes"},
                  false,
                  {{testing::connectline("a", "1.1.1.1") + "\r\n" + time},
                   filler('x', 10),
                   {" connected from 10.0.0.2)\r\n"},
                   filler('y', 10),
                   {"\r\n" + testing::connectline("b", "2.2.2.2") + "\r\n"}},
                  {{"a", "1.1.1.1"}, {"b", "2.2.2.2"}, {"10485760 times x", "10.0.0.2"}}},
        LargeCase{{"IpListOfOneHundredMegabytesWithoutALineEnd"},
                  true,
                  {{"x, "}, filler('y', 100)},
                  {{"x", "104857600 times y"}}},
        LargeCase{{"IpListLinesOfTenMegabytes"},
                  true,
                  {{"a, 1\r\nbig, "}, filler('z', 10), {"\r\n"}, filler('n', 10), {"\nb, 2"}},
                  {{"a", "1"}, {"big", "10485760 times z"}, {"", ""}, {"b", "2"}}}),
    testing::casename);

}  // namespace
}  // namespace logutil

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/logset.hpp"
#include "support/fifowatch.hpp"
#include "support/gzip.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

using testing::gzipped;
using testing::Pairs;
using testing::pairsof;
using testing::TempDir;

// Lines of every kind, so that a range of the log can begin or end at each awkward place: inside
// a CR LF, after a lone CR or a lone LF, inside a line longer than a range, inside a marker, in a
// last line without a line end (which counts for no one thread either).
const std::string longalias(300, 'z');
const std::string awkward[] = {
    "[00:00:01] Server: (Alpha connected from 10.0.0.1)\r\n",
    "[00:00:02] Server: (Beta connected from 10.0.0.2)\r",
    "[00:00:03] Server: (Gamma connected from 10.0.0.3)\n",
    "[00:00:04] Server: (" + longalias + " connected from 10.0.0.4)\r\n",
    "\r\n\r\n",
    "[00:00:05] Server: (Delta connected from 10.0.0.5)\r\r\n",
    "[00:00:06] Server: (Alpha connected from 10.0.0.1)\n\r",
    "[00:00:07] Server: ( connected from x\r\n",
    "[00:00:08] (Eve connected from 10.0.0.8)\r\n",
    "[00:00:09] Server: (Zeta" + std::string(250, 'y') + " connected from 10.0.0.9)",
};

std::string awkwardlog(std::size_t pad) {
    std::string log = std::string(pad, 'x') + "\r\n";
    for (const std::string& line : awkward) {
        log += line;
    }
    return log;
}

Pairs read(const std::vector<std::string>& names, unsigned jobs) {
    const LogSet set = readlogset(names, {jobs, 1, false});
    EXPECT_TRUE(set.complete()) << jobs << " jobs";
    return pairsof(set.logged);
}

// Which awkward place the aim of a cut falls on, or none.
enum Place { incrlf, afterlonecr, afterlf, inlongline, inunendedline, places };

int placeof(const std::string& log, std::size_t at) {
    if (at == 0 || at >= log.size()) {
        return places;
    }
    if (log[at - 1] == '\r') {
        return log[at] == '\n' ? incrlf : afterlonecr;
    }
    if (log[at - 1] == '\n') {
        return afterlf;
    }
    const std::size_t longline = log.find(longalias);
    if (at > longline && at < longline + longalias.size()) {
        return inlongline;
    }
    return at > log.rfind('\n') ? inunendedline : places;
}

// The pairs a log gives are those one thread gives, for every number of threads from 1 to 8,
// with the log cut into a few ranges a thread, and the cuts aimed across every awkward place.
TEST(LogSet, GiveThePairsOfOneThreadWhateverTheNumberOfThreads) {
    TempDir dir;
    bool hit[places] = {};
    for (std::size_t pad = 0; pad < 120; ++pad) {
        const std::string log = awkwardlog(pad);
        const std::string path = dir.write("server" + std::to_string(pad) + ".log", log);
        const Pairs one = read({path}, 1);
        ASSERT_EQ(one.size(), 6u);
        for (unsigned jobs = 2; jobs <= 8; ++jobs) {
            ASSERT_EQ(read({path}, jobs), one) << "pad " << pad << ", " << jobs << " threads";
            const std::size_t ranges = jobs * lograngesajob;
            for (std::size_t k = 1; k < ranges; ++k) {
                const int place =
                    placeof(log, log.size() / ranges * k + log.size() % ranges * k / ranges);
                if (place != places) {
                    hit[place] = true;
                }
            }
        }
    }
    for (int place = 0; place < places; ++place) {
        EXPECT_TRUE(hit[place]) << "no cut aimed at awkward place " << place;
    }
}

// A big log, which one thread reads through a mapping of it, gives what the threads give reading
// its ranges, and tells the same size and connect lines.
TEST(LogSet, ABigLogReadThroughAMappingGivesWhatItsRangesGive) {
    TempDir dir;
    std::string log;
    for (std::size_t k = 0; log.size() < (std::size_t{3} << 20); ++k) {
        log += awkwardlog(k % 50) + "[00:00:12] Server: (P" + std::to_string(k % 1000) +
               " connected from 10.1." + std::to_string(k % 7) + ".1)\n";
    }
    const std::string path = dir.write("big.log", log);
    const LogSet one = readlogset(std::vector<std::string>{path}, {1, logrange, true});
    const LogSet many = readlogset(std::vector<std::string>{path}, {4, 1 << 16, false});
    ASSERT_TRUE(one.complete());
    ASSERT_TRUE(many.complete());
    EXPECT_EQ(pairsof(one.logged), pairsof(many.logged));
    EXPECT_GT(pairsof(one.logged).size(), 1000u);
    EXPECT_EQ(one.logs[0].size, log.size());
    EXPECT_EQ(one.logs[0].connections, many.logs[0].connections);
}

// Several logs at once, a gzip one among them, which streams on one thread: the same pairs as
// reading them one after another.
TEST(LogSet, OfSeveralLogsAndAGzipOneGiveThePairsOfOneThread) {
    TempDir dir;
    const std::vector<std::string> names = {
        dir.write("a.log", awkwardlog(3)),
        dir.write("b.log.gz", gzipped(awkwardlog(11) +
                                      "[00:00:10] Server: (Omega connected from 10.9.9.9)\r\n")),
        dir.write("c.log", "[00:00:11] Server: (Beta connected from 10.0.0.22)\n"),
        dir.write("d.log", ""),
        dir.write("e.log", awkwardlog(40)),
    };
    const Pairs one = read(names, 1);
    EXPECT_EQ(one.size(), 8u);
    for (unsigned jobs = 2; jobs <= 8; ++jobs) {
        EXPECT_EQ(read(names, jobs), one) << jobs << " threads";
    }
}

// What became of each log, whatever the number of threads: those before the first log that
// cannot be read are read, that one tells why, and those after it are not reached; a FIFO after
// it, which would wait for a writer, is never opened.
TEST(LogSet, StopsAtTheFirstLogThatCannotBeRead) {
    TempDir dir;
    const std::string good = dir.write("good.log", awkwardlog(0));
    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const testing::FifoWatch watch({fifo});
    for (unsigned jobs : {1u, 4u}) {
        const LogSet set = readlogset(
            std::vector<std::string>{good, dir.file("missing.log"), fifo, good}, {jobs, 1, false});
        ASSERT_EQ(set.logs.size(), 4u);
        EXPECT_EQ(set.firstunread(), 1u) << jobs << " jobs";
        EXPECT_EQ(set.logs[0].state, LogState::read);
        EXPECT_EQ(set.logs[0].size, awkwardlog(0).size());
        EXPECT_EQ(set.logs[0].connections, 7u);
        EXPECT_EQ(set.logs[1].state, LogState::unopened);
        EXPECT_EQ(set.logs[1].problem, "No such file or directory");
        EXPECT_EQ(set.logs[2].state, LogState::notreached);
        EXPECT_EQ(set.logs[3].state, LogState::notreached);
        EXPECT_EQ(set.logs[3].size, 0u) << "a log after the failure is counted";
        EXPECT_EQ(set.logged.count, 0);
    }
}

// Each log's outcome, as the window reads them (regular files alone) and as the command line
// does: a FIFO is refused by the one and read by the other; a damaged compressed log fails with
// what its library found; a compressed one read as its text.
TEST(LogSet, TellsEachLogsOutcome) {
    TempDir dir;
    const std::string text = "[00:00:01] Server: (Alpha connected from 10.0.0.1)\r\n";
    const std::string packed = dir.write("packed.log.gz", gzipped(text));
    std::string damaged = gzipped(text);
    damaged[damaged.size() - 6] ^= 0x55;  // the stored checksum
    const std::string broken = dir.write("broken.log.gz", damaged);
    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const testing::FifoWatch watch({fifo});

    LogSet set = readlogset(std::vector<std::string>{packed}, {1, logrange, true});
    ASSERT_TRUE(set.complete());
    EXPECT_EQ(set.logs[0].size, text.size());
    EXPECT_EQ(set.logs[0].connections, 1u);
    EXPECT_TRUE(set.logs[0].identity.isnamedby(packed));
    EXPECT_EQ(pairsof(set.logged), (Pairs{{"Alpha", "10.0.0.1"}}));

    set = readlogset(std::vector<std::string>{fifo}, {1, logrange, true});
    EXPECT_EQ(set.logs[0].state, LogState::unopened);
    EXPECT_EQ(set.logs[0].problem, "it is not a regular file");

    set = readlogset(std::vector<std::string>{broken}, {1, logrange, false});
    EXPECT_EQ(set.logs[0].state, LogState::failed);
    EXPECT_EQ(set.logs[0].problem.rfind("the compressed data is damaged", 0), 0u)
        << set.logs[0].problem;
}

}  // namespace
}  // namespace logutil

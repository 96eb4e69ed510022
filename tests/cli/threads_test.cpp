#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/readfiles.hpp"
#include "gzip.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"

namespace logutil::cli {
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
    PairList logged;
    EXPECT_TRUE(readlogs(names, logged, jobs, 1)) << jobs << " jobs";
    return pairsof(logged);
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
// with the log cut into as many ranges, and the cuts aimed across every awkward place.
TEST(ReadLogs, GiveThePairsOfOneThreadWhateverTheNumberOfThreads) {
    TempDir dir;
    bool hit[places] = {};
    for (std::size_t pad = 0; pad < 120; ++pad) {
        const std::string log = awkwardlog(pad);
        const std::string path = dir.write("server" + std::to_string(pad) + ".log", log);
        const Pairs one = read({path}, 1);
        ASSERT_EQ(one.size(), 6u);
        for (unsigned jobs = 2; jobs <= 8; ++jobs) {
            ASSERT_EQ(read({path}, jobs), one) << "pad " << pad << ", " << jobs << " threads";
            for (std::size_t k = 1; k < jobs; ++k) {
                const int place = placeof(log, log.size() / jobs * k + log.size() % jobs * k / jobs);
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

// Several logs at once, a gzip one among them, which streams on one thread: the same pairs as
// reading them one after another.
TEST(ReadLogs, OfSeveralLogsAndAGzipOneGiveThePairsOfOneThread) {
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

// The first log that cannot be read is reported, as one thread stops at it; a FIFO after it,
// which would wait for a writer, is never opened.
TEST(ReadLogs, StopAtTheFirstLogThatCannotBeRead) {
    TempDir dir;
    const std::string good = dir.write("good.log", awkwardlog(0));
    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (unsigned jobs : {1u, 4u}) {
        PairList logged;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(readlogs({good, dir.file("missing.log"), fifo, good}, logged, jobs, 1));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("missing.log"), std::string::npos) << err;
        EXPECT_EQ(err.find("fifo.log"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace logutil::cli

#include "history/logrecording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "files/logreader.hpp"
#include "history/sqlitestore.hpp"
#include "runtime/filerange.hpp"
#include "support/tempdir.hpp"

namespace logutil::history {
namespace {

using logutil::testing::TempDir;

// A reading told as text: what it counts, its state, each sighting with its times, and the pairs
// it gives the list.
std::string told(const LogReading& reading, const PairList& pairs) {
    std::string text = "recorded " + std::to_string(reading.recorded) + ", before " +
                       std::to_string(reading.before) + ", length " +
                       std::to_string(reading.state.length) + ", tail " +
                       std::string(reading.state.tail.begin(), reading.state.tail.begin() + 4) +
                       ", key " + std::string(reading.key.begin(), reading.key.begin() + 4) + "\n";
    for (const Sighting& s : reading.sightings) {
        text += s.alias + "\t" + s.address + "\t" + formatmoment(s.first) + "\t" +
                formatmoment(s.last) + "\t" + std::to_string(s.times) + "\n";
    }
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        text += "pair " + std::string(pairs.aliases[i]) + ", " + std::string(pairs.addresses[i]) +
                "\n";
    }
    return text;
}

class RangedReading : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        store_ = opensqlite(folder_.file("h.history"), Access::write, 0600, -1,
                            std::chrono::seconds(5), problem);
        ASSERT_NE(store_, nullptr) << problem;
    }

    // The log read on jobs threads in ranges of a byte or more: as many ranges as jobs.
    std::string read(const std::string& path, const LogClock& clock, unsigned jobs) {
        InputFile file;
        EXPECT_TRUE(file.open(path, Input::log)) << file.problem();
        LogReading reading;
        std::vector<PairList> pairs;
        std::string problem;
        EXPECT_TRUE(readlog(*store_, file, clock, {jobs, 1}, &pairs, reading, problem)) << problem;
        return told(reading, loggedvalues(pairs, jobs));
    }

    // Records the state of the log as it is now, as a merge of it would.
    void record(const std::string& path, const LogClock& clock) {
        InputFile file;
        ASSERT_TRUE(file.open(path, Input::log));
        LogReading reading;
        std::string problem;
        ASSERT_TRUE(readlog(*store_, file, clock, {1}, nullptr, reading, problem)) << problem;
        bool added = false;
        ASSERT_TRUE(store_->addlogstate(reading.key, reading.state, added));
    }

    // Whether cutting the log into count ranges puts a cut at offset.
    static bool cutat(const std::string& path, std::size_t count, std::uint64_t offset) {
        const std::string bytes = TempDir::read(path);
        const ReadAt readat = [&](char* buffer, std::size_t size, std::uint64_t at) {
            if (at >= bytes.size()) {
                return std::ptrdiff_t{0};
            }
            const std::size_t got = std::min<std::size_t>(size, bytes.size() - at);
            bytes.copy(buffer, got, at);
            return static_cast<std::ptrdiff_t>(got);
        };
        const std::vector<std::uint64_t> cuts = linecuts(readat, bytes.size(), count);
        return std::find(cuts.begin() + 1, cuts.end() - 1, offset) != cuts.end() - 1;
    }

    TempDir folder_;
    std::unique_ptr<Store> store_;
};

// 2026-12-20 03:00 on the wall clock.
const Moment modified = daynumber(2026, 12, 20) * secondsaday + 3 * 3600;

struct CutCase {
    const char* name;
    std::vector<std::string> lines;
    // The line a cut is to fall on, for at least one number of ranges.
    std::size_t cutline;
    std::optional<std::int64_t> firstday;
    const char* sightings;
};

TEST_F(RangedReading, CountsTheDaysAcrossEveryCutAsOnePassDoes) {
    const CutCase cases[] = {
        {"a range starts just after midnight",
         {"[23:59:58] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "[23:59:59] Server: (Big Wren connected from 198.51.100.4)\r\n",
          "[00:00:01] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "[00:00:02] Server: (Robin connected from 203.0.113.9)\r\n",
          "[00:10:00] Server: (Robin connected from 203.0.113.9)\r\n",
          "[00:20:00] Server: (map changed to q2dm1)\r\n"},
         2,
         std::nullopt,
         "Big Wren\t198.51.100.4\t2026-12-19 23:59:59\t2026-12-19 23:59:59\t1\n"
         "Robin\t203.0.113.9\t2026-12-20 00:00:02\t2026-12-20 00:10:00\t2\n"
         "Sparrow\t192.0.2.17\t2026-12-19 23:59:58\t2026-12-20 00:00:01\t2\n"},
        {"a range without a stamp, and midnight crossed after it",
         {"[22:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "[01:00:00] Server: (Robin connected from 203.0.113.9)\r\n"},
         3,
         std::nullopt,
         "Robin\t203.0.113.9\t2026-12-20 01:00:00\t2026-12-20 01:00:00\t1\n"
         "Sparrow\t192.0.2.17\t2026-12-19 22:00:00\t2026-12-19 22:00:00\t1\n"
         "Wren\t10.0.0.1\t2026-12-19 22:00:00\t2026-12-19 22:00:00\t4\n"},
        {"no stamp before the cut: the modification time",
         {"Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
          "[23:00:00] Server: (Robin connected from 203.0.113.9)\r\n"},
         2,
         std::nullopt,
         "Robin\t203.0.113.9\t2026-12-19 23:00:00\t2026-12-19 23:00:00\t1\n"
         "Wren\t10.0.0.1\t2026-12-20 03:00:00\t2026-12-20 03:00:00\t3\n"},
        {"stamps with dates mixed in",
         {"[20:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "[2025-03-04 10:20] (Robin connected from 203.0.113.9)\r\n",
          "[09:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "[2025-03-01 23:00] (Robin connected from 203.0.113.9)\r\n",
          "[00:30:00] Server: (Big Wren connected from 198.51.100.4)\r\n",
          "[00:40:00] Server: (Big Wren connected from 198.51.100.4)\r\n"},
         4,
         std::nullopt,
         // The undated stamp before the first date falls on the day of the modification, as the
         // last undated stamp of its run; those after a date count on from it.
         "Big Wren\t198.51.100.4\t2025-03-02 00:30:00\t2025-03-02 00:40:00\t2\n"
         "Robin\t203.0.113.9\t2025-03-04 10:20:00\t2025-03-01 23:00:00\t2\n"
         "Sparrow\t192.0.2.17\t2026-12-19 20:00:00\t2025-03-05 09:00:00\t2\n"},
        {"--date, midnight at a cut",
         {"[23:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "[23:30:00] Server: (map changed to q2dm1)\r\n",
          "[00:15:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
          "[00:16:00] Server: (map changed to q2dm2)\r\n"},
         2,
         daynumber(2024, 2, 28),
         "Sparrow\t192.0.2.17\t2024-02-28 23:00:00\t2024-02-29 00:15:00\t2\n"},
    };
    int n = 0;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        std::uint64_t cut = 0;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            if (i == c.cutline) {
                cut = bytes.size();
            }
            bytes += c.lines[i];
        }
        const std::string log = folder_.write("cut" + std::to_string(++n) + ".log", bytes);
        const LogClock clock{modified, c.firstday};
        const std::string onepass = read(log, clock, 1);
        EXPECT_NE(onepass.find(c.sightings), std::string::npos) << onepass;
        bool cutthere = false;
        for (unsigned jobs = 2; jobs <= c.lines.size() + 1; ++jobs) {
            SCOPED_TRACE(jobs);
            cutthere = cutthere || cutat(log, jobs, cut);
            EXPECT_EQ(read(log, clock, jobs), onepass);
        }
        EXPECT_TRUE(cutthere);
    }
}

TEST_F(RangedReading, CountsOnlyTheLinesAfterARecordedStateWhereverItFalls) {
    std::string bytes;
    for (int i = 0; i < 12; ++i) {
        bytes += "[2" + std::to_string(i % 4) + ":00:00] Server: (Player" + std::to_string(i % 5) +
                 " connected from 10.0.0." + std::to_string(i % 3) + ")\r\n";
        if (i == 6) {
            const std::string shorter = folder_.write("grown.log", bytes);
            record(shorter, {modified, {}});
        }
    }
    const std::string log = folder_.write("grown.log", bytes);
    const LogClock clock{modified, {}};
    const std::string onepass = read(log, clock, 1);
    EXPECT_EQ(onepass.substr(0, onepass.find(", length")), "recorded 5, before 7");
    for (unsigned jobs = 2; jobs <= 13; ++jobs) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(read(log, clock, jobs), onepass);
    }
}

// Logs of random lines: undated stamps that now and then go back (a new day), dated ones,
// connect lines without a stamp, other lines, a copytruncate hole, lone CR and LF line ends, a
// last line without one; some grown from a recorded state. Every number of ranges reads each as
// one pass does.
TEST_F(RangedReading, ReadsRandomLogsInRangesAsInOnePass) {
    std::mt19937 random(20270104);
    const char* const ends[] = {"\r\n", "\n", "\r"};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = "[" + std::to_string(round) + "] log begins\r\n";
        int hour = static_cast<int>(random() % 24);
        std::string prefix;
        const int lines = 5 + static_cast<int>(random() % 40);
        const int recordedat = random() % 3 == 0 ? static_cast<int>(random() % lines) : -1;
        for (int i = 0; i < lines; ++i) {
            if (i == recordedat) {
                prefix = bytes;
            }
            const std::string who = "P" + std::to_string(random() % 6) + " connected from 10.0." +
                                    std::to_string(random() % 3) + ".1)";
            char stamp[32];
            switch (random() % 8) {
                case 0:
                    std::snprintf(stamp, sizeof stamp, "[2025-0%d-1%d %02d:%02d] (",
                                  1 + static_cast<int>(random() % 9),
                                  static_cast<int>(random() % 10), static_cast<int>(random() % 24),
                                  static_cast<int>(random() % 60));
                    bytes += stamp + who;
                    break;
                case 1:
                    bytes += "Wren connected at: (" + who;
                    break;
                case 2:
                    bytes += std::string(1 + random() % 5, '\0') + "[12:00:00] Server: (" + who;
                    break;
                default:
                    hour = random() % 4 == 0 ? static_cast<int>(random() % 24) : hour;
                    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] Server: (", hour,
                                  static_cast<int>(random() % 60), static_cast<int>(random() % 60));
                    bytes += stamp;
                    bytes += random() % 3 == 0 ? std::string("map changed)") : who;
                    break;
            }
            bytes += ends[random() % 3 == 0 ? 1 + random() % 2 : 0];
        }
        if (random() % 4 == 0) {
            bytes += "[23:59:59] Server: (Late connected from 10.9.9.9)";
        }
        const std::string name = "random" + std::to_string(round) + ".log";
        const LogClock clock{modified + static_cast<Moment>(random() % 86400),
                             random() % 4 == 0 ? std::optional<std::int64_t>(daynumber(2024, 2, 28))
                                               : std::nullopt};
        if (!prefix.empty()) {
            record(folder_.write(name, prefix), clock);
        }
        const std::string log = folder_.write(name, bytes);
        const std::string onepass = read(log, clock, 1);
        for (unsigned jobs : {2U, 3U, 5U, 8U, static_cast<unsigned>(lines)}) {
            SCOPED_TRACE(jobs);
            EXPECT_EQ(read(log, clock, jobs), onepass);
        }
    }
}

}  // namespace
}  // namespace logutil::history

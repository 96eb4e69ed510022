#include "history/logrecording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "files/logreader.hpp"
#include "files/logset.hpp"
#include "history/postgresserver.hpp"
#include "history/postgresstore.hpp"
#include "history/sqlitestore.hpp"
#include "runtime/filerange.hpp"
#include "support/tempdir.hpp"

namespace logutil::history {
namespace {

using logutil::testing::PostgresServer;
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

// A log of random lines: undated stamps that now and then go back (a new day), dated ones,
// connect lines without a stamp, other lines, a copytruncate hole, lone CR and LF line ends, a
// last line without one; without dated, no dated stamp. prefix is what it held before its line
// recordedat (none: -1), and hour is the hour of the first undated stamp.
std::string randomlog(std::mt19937& random, int round, int hour, int lines, int recordedat,
                      std::string& prefix, bool dated = true) {
    const char* const ends[] = {"\r\n", "\n", "\r"};
    std::string bytes = "[" + std::to_string(round) + "] log begins\r\n";
    for (int i = 0; i < lines; ++i) {
        if (i == recordedat) {
            prefix = bytes;
        }
        const std::string who = "P" + std::to_string(random() % 6) + " connected from 10.0." +
                                std::to_string(random() % 3) + ".1)";
        char stamp[32];
        const auto kind = random() % 8;
        switch (dated || kind != 0 ? kind : 3) {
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
    return bytes;
}

// Logs of random lines: undated stamps that now and then go back (a new day), dated ones,
// connect lines without a stamp, other lines, a copytruncate hole, lone CR and LF line ends, a
// last line without one; some grown from a recorded state. Every number of ranges reads each as
// one pass does.
TEST_F(RangedReading, ReadsRandomLogsInRangesAsInOnePass) {
    std::mt19937 random(20270104);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const int hour = static_cast<int>(random() % 24);
        std::string prefix;
        const int lines = 5 + static_cast<int>(random() % 40);
        const int recordedat = random() % 3 == 0 ? static_cast<int>(random() % lines) : -1;
        const std::string bytes = randomlog(random, round, hour, lines, recordedat, prefix);
        const std::string name = "random" + std::to_string(round) + ".log";
        const LogClock clock{modified + static_cast<Moment>(random() % 86400),
                             random() % 4 == 0 ? std::optional<std::int64_t>(daynumber(2024, 2, 28))
                                               : std::nullopt};
        if (!prefix.empty()) {
            record(folder_.write(name, prefix), clock);
        }
        const std::string log = folder_.write(name, bytes);
        const std::string onepass = read(log, clock, 1);
        // The list takes the pairs the log reader finds, as a merge without the history.
        const LogSet set = readlogset(std::span(&log, 1));
        ASSERT_TRUE(set.complete());
        std::string listed;
        for (std::int32_t i = 0; i < set.logged.count; ++i) {
            listed += "pair " + std::string(set.logged.aliases[i]) + ", " +
                      std::string(set.logged.addresses[i]) + "\n";
        }
        EXPECT_EQ(onepass.substr(std::min(onepass.find("\npair "), onepass.size() - 1) + 1),
                  listed);
        for (unsigned jobs : {2U, 3U, 5U, 8U, static_cast<unsigned>(lines)}) {
            SCOPED_TRACE(jobs);
            EXPECT_EQ(read(log, clock, jobs), onepass);
        }
    }
}

// What a store holds of every pair seen on the server, as text; with times, also when each was
// first and last seen.
std::string rowsof(Store& store, const std::string& server, bool withtimes) {
    Query query;
    query.server = server;
    std::vector<Row> rows;
    EXPECT_TRUE(store.rows(query, rows)) << store.problem();
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.alias, a.address) < std::tie(b.alias, b.address);
    });
    std::string text;
    for (const Row& row : rows) {
        text += row.alias + "\t" + row.address + "\t" + std::to_string(row.times);
        if (withtimes) {
            text += "\t" + formatmoment(row.first) + "\t" + formatmoment(row.last);
        }
        text += "\n";
    }
    return text;
}

// Records a reading of a log for the server, as a merge does.
void keep(Store& store, const std::string& server, const LogReading& reading) {
    bool added = false;
    ASSERT_TRUE(store.addlogstate(reading.key, reading.state, added)) << store.problem();
    ASSERT_TRUE(store.record(server, reading.sightings)) << store.problem();
}

// Merges the log at path into the history for the server, as merge --server does; gives the
// reading.
LogReading merged(Store& store, const std::string& server, const std::string& path,
                  const LogClock& clock) {
    InputFile file;
    EXPECT_TRUE(file.open(path, Input::log)) << file.problem();
    LogReading reading;
    std::string problem;
    EXPECT_TRUE(store.begin());
    EXPECT_TRUE(readlog(store, file, clock, {1}, nullptr, reading, problem)) << problem;
    if (reading.state.length > 0) {
        keep(store, server, reading);
    }
    EXPECT_TRUE(store.commit());
    return reading;
}

// Random logs given to a live log in random pieces as a server writes them, from a random offset
// (a watch begun on a log written so far) and a little behind the writer, recorded in random
// batches, split CR LF pairs among them; some were recorded in part by a merge before the watch
// began, and some are merged as they are written meanwhile. A merge of the whole log afterwards
// adds only what the batches could not hold yet (a last line without its line end, or ended by
// a lone CR that might have been the start of a CR LF), and the history holds every sighting
// once. The times are those a merge of the whole log alone gives where its first day is given
// and its stamps go on in time (a day after the other when one goes back): otherwise each batch's
// undated stamps take their day from the clock of its own time, which a fixed clock cannot stand
// for, and a stamp dated earlier than the one before it is the first sighting of its batch where
// a merge of the whole log takes the first in the log.
TEST(LiveLog, RecordsALogInBatchesAsAMergeOfItWhole) {
    TempDir folder;
    std::string problem;
    const auto live = opensqlite(folder.file("live.history"), Access::write, 0600, -1,
                                 std::chrono::seconds(5), problem);
    const auto whole = opensqlite(folder.file("whole.history"), Access::write, 0600, -1,
                                  std::chrono::seconds(5), problem);
    ASSERT_NE(live, nullptr) << problem;
    ASSERT_NE(whole, nullptr) << problem;
    std::mt19937 random(20270105);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int hour = static_cast<int>(random() % 24);
        std::string prefix;
        const int lines = 5 + static_cast<int>(random() % 40);
        const int recordedat = random() % 3 == 0 ? static_cast<int>(random() % lines) : -1;
        const bool dated = random() % 2 == 0;
        const std::string bytes = randomlog(random, round, hour, lines, recordedat, prefix, dated);
        const LogClock clock{modified + static_cast<Moment>(random() % 86400),
                             random() % 2 == 0 ? std::optional<std::int64_t>(daynumber(2024, 2, 28))
                                               : std::nullopt};
        const std::string name = "random" + std::to_string(round) + ".log";
        const std::string server = "s" + std::to_string(round);
        if (!prefix.empty()) {
            const std::string part = folder.write(name, prefix);
            merged(*live, server, part, clock);
            merged(*whole, server, part, clock);
        }
        // The file holds what the server wrote; the watch is given it a little later.
        const std::size_t from =
            random() % 2 == 0 ? 0 : prefix.size() + random() % (bytes.size() - prefix.size());
        std::size_t written = std::max(from, prefix.size());
        std::size_t given = from;
        const ReadAt file = [&](char* buffer, std::size_t size, std::uint64_t at) {
            const std::size_t got = at < written ? std::min<std::size_t>(size, written - at) : 0;
            bytes.copy(buffer, got, at);
            return static_cast<std::ptrdiff_t>(got);
        };
        LiveLog followed(file, static_cast<std::int64_t>(from));
        const auto give = [&] {
            followed.add(std::string_view(bytes).substr(given, written - given));
            given = written;
        };
        const auto batch = [&] {
            LogReading reading;
            ASSERT_TRUE(live->begin());
            ASSERT_TRUE(followed.read(*live, clock, reading, problem)) << problem;
            if (reading.state.length > followed.recordedto()) {
                keep(*live, server, reading);
                ASSERT_TRUE(live->commit());
            } else {
                live->rollback();
            }
            followed.recorded();
        };
        // At its start the watch reads what the file holds, and records it.
        give();
        batch();
        while (written < bytes.size()) {
            written += std::min<std::size_t>(1 + random() % 40, bytes.size() - written);
            if (random() % 2 == 0) {
                give();
            }
            // A merge may find the log between the CR and the LF of a line end.
            if (random() % 12 == 0) {
                merged(*live, server, folder.write(name, bytes.substr(0, written)), clock);
            }
            if (random() % 3 == 0 && followed.waiting()) {
                batch();
            }
        }
        // Stopped: what was written is read, and recorded.
        give();
        batch();
        const LogReading after = merged(*live, server, folder.write(name, bytes), clock);
        const LogReading once = merged(*whole, server, folder.write(name, bytes), clock);
        EXPECT_EQ(after.recorded + after.before, once.recorded + once.before);
        const std::size_t left = bytes.find_first_of("\r\n", followed.recordedto());
        EXPECT_TRUE(left == std::string::npos || left == bytes.size() - 1)
            << "recorded to " << followed.recordedto() << " of " << bytes.size();
        const bool times = clock.firstday && !dated;
        EXPECT_EQ(rowsof(*live, server, times), rowsof(*whole, server, times));
    }
}

// A log merged as it is written, at every length in turn, wherever its writer stands: inside a
// line, or between the CR and the LF of a CR LF, its first line's among them. Each connect line
// counts once, as a merge of the whole log alone counts it, and the whole log adds nothing more.
TEST(LiveLog, AMergeAtEveryLengthCountsEachLineOnce) {
    TempDir folder;
    std::string problem;
    const auto grown = opensqlite(folder.file("grown.history"), Access::write, 0600, -1,
                                  std::chrono::seconds(5), problem);
    const auto whole = opensqlite(folder.file("whole.history"), Access::write, 0600, -1,
                                  std::chrono::seconds(5), problem);
    ASSERT_NE(grown, nullptr) << problem;
    ASSERT_NE(whole, nullptr) << problem;
    const std::string bytes =
        "[21:00:00] Server: (Ann connected from 10.0.0.1)\r\n"
        "[21:01:00] Server: (Bob connected from 10.0.0.2)\r\n"
        "[21:02:00] Server: (Ann connected from 10.0.0.1)\r"
        "[21:03:00] Server: (Cy connected from 10.0.0.3)\n"
        "[21:04:00] Server: (map)\r\n"
        "[21:05:00] Server: (Bob connected from 10.0.0.2)\r\n";
    const LogClock clock{modified, std::nullopt};
    std::int64_t recorded = 0;
    for (std::size_t length = 1; length <= bytes.size(); ++length) {
        recorded +=
            merged(*grown, "s", folder.write("server.log", bytes.substr(0, length)), clock)
                .recorded;
    }
    const LogReading once = merged(*whole, "s", folder.write("server.log", bytes), clock);
    EXPECT_EQ(recorded, once.recorded);
    EXPECT_EQ(rowsof(*grown, "s", true), rowsof(*whole, "s", true));
    const LogReading again = merged(*grown, "s", folder.write("server.log", bytes), clock);
    EXPECT_EQ(again.recorded, 0);
    EXPECT_EQ(again.before, once.recorded);
}

// A watch of a log whose first line is written up to its CR when a merge of the log records it:
// the merge takes the CR for the line's end, and the watch, which waits for the byte after it,
// then records the rest as the same log.
TEST(LiveLog, AWatchAndAMergeOfALogBetweenItsFirstCRAndLFCountItOnce) {
    TempDir folder;
    std::string problem;
    const auto store = opensqlite(folder.file("h.history"), Access::write, 0600, -1,
                                  std::chrono::seconds(5), problem);
    ASSERT_NE(store, nullptr) << problem;
    const std::string first = "[21:00:00] Server: (Ann connected from 10.0.0.1)\r";
    const std::string bytes = first + "\n[21:01:00] Server: (Bob connected from 10.0.0.2)\r\n";
    const LogClock clock{modified, std::nullopt};
    LiveLog followed(nullptr, 0);
    const auto batch = [&] {
        LogReading reading;
        ASSERT_TRUE(store->begin());
        ASSERT_TRUE(followed.read(*store, clock, reading, problem)) << problem;
        if (reading.state.length > followed.recordedto()) {
            keep(*store, "s", reading);
        }
        ASSERT_TRUE(store->commit());
        followed.recorded();
    };
    followed.add(first);
    EXPECT_EQ(merged(*store, "s", folder.write("server.log", first), clock).recorded, 1);
    batch();
    followed.add(bytes.substr(first.size()));
    batch();
    const LogReading after = merged(*store, "s", folder.write("server.log", bytes), clock);
    EXPECT_EQ(after.recorded, 0);
    EXPECT_EQ(after.before, 2);
    EXPECT_EQ(rowsof(*store, "s", false), "Ann\t10.0.0.1\t1\nBob\t10.0.0.2\t1\n");
}

// A log cut short in place once copied (copytruncate): its copy stops wherever the server was
// then, which may be past the last batch recorded and before the lines the watch read last. The
// last batch of such a log leaves a state at each line end, so the copy is known wherever it
// stopped, and a merge of it adds nothing twice.
TEST(LiveLog, ACopyOfALogCutShortIsKnownWhereverItStopped) {
    TempDir folder;
    std::string problem;
    const std::vector<std::string> lines = {
        "[21:00:00] Server: (Ann connected from 10.0.0.1)\r\n", "[21:01:00] Server: (map)\r\n",
        "[21:02:00] Server: (Bob connected from 10.0.0.2)\n",
        "[21:03:00] Server: (Cy connected from 10.0.0.3)\r",
        "[21:04:00] Server: (Dee connected from 10.0.0.4)\r\n"};
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
    }
    const LogClock clock{modified, std::nullopt};
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        const auto store = opensqlite(folder.file(cut ? "cut.history" : "whole.history"),
                                      Access::write, 0600, -1, std::chrono::seconds(5), problem);
        ASSERT_NE(store, nullptr) << problem;
        const std::string log = bytes + "[21:05:00] Server: (map)\r\n";
        LiveLog followed(nullptr, 0);
        const auto batch = [&](std::size_t from, std::size_t to) {
            followed.add(std::string_view(log).substr(from, to - from));
            LogReading reading;
            ASSERT_TRUE(store->begin());
            ASSERT_TRUE(followed.read(*store, clock, reading, problem)) << problem;
            bool added = false;
            for (const LogState& state : followed.states()) {
                ASSERT_TRUE(store->addlogstate(reading.key, state, added));
            }
            ASSERT_TRUE(store->record("s", reading.sightings));
            ASSERT_TRUE(store->commit());
            followed.recorded();
        };
        batch(0, lines[0].size());
        if (cut) {
            followed.cut();
        }
        batch(lines[0].size(), log.size());
        // The copies of the log as it stood after each of its lines.
        std::size_t length = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            length += lines[k].size();
            SCOPED_TRACE(k);
            const LogReading copy =
                merged(*store, "s", folder.write("copy.log", log.substr(0, length)), clock);
            // Without cut, the copy after Bob's line is known by no state: it counts him again.
            EXPECT_EQ(copy.recorded, cut || k != 2 ? 0 : 1);
            if (!cut && k == 2) {
                break;
            }
        }
        // And wherever else it stopped after its first line: inside a line, or between a CR
        // and its LF.
        for (length = lines[0].size(); cut && length <= log.size(); ++length) {
            EXPECT_EQ(merged(*store, "s", folder.write("copy.log", log.substr(0, length)), clock)
                          .recorded,
                      0)
                << length;
        }
    }
}

enum class StoreKind { sqlite, postgres };

// A live log's batches recorded in either store: the SQLite file, and a PostgreSQL database of
// a server the tests start.
class LiveLogInEitherStore : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        std::string problem;
        if (GetParam() == StoreKind::postgres) {
            PostgresServer& server = PostgresServer::shared();
            if (!server.running()) {
                GTEST_SKIP() << server.reason();
            }
            static int schemas = 0;
            store_ = openpostgres(
                server.uri("l" + std::to_string(::getpid()) + "_" + std::to_string(++schemas)),
                Access::write, problem);
        } else {
            store_ = opensqlite(folder_.file("live.history"), Access::write, 0600, -1,
                                std::chrono::seconds(5), problem);
        }
        ASSERT_NE(store_, nullptr) << problem;
    }

    TempDir folder_;
    std::unique_ptr<Store> store_;
};

INSTANTIATE_TEST_SUITE_P(
    BothStores, LiveLogInEitherStore, ::testing::Values(StoreKind::sqlite, StoreKind::postgres),
    [](const ::testing::TestParamInfo<StoreKind>& info) {
        return info.param == StoreKind::sqlite ? "SQLite" : "PostgreSQL";
    });

// A watch records a batch a line, as a busy log does once a minute, and drops the states its
// batches made needless: the store keeps a few states of the log however many batches there
// were. A copy of the log at a length the store keeps still counts once: where the batch before
// the last ended, where a merge of the log read it to, and, once the log was cut short in place
// (copytruncate), at every line end of its last batch.
TEST_P(LiveLogInEitherStore, KeepsFewStatesOfALogAndKnowsEveryCopyAtALengthItKeeps) {
    std::string bytes = "[21:00:00] Server: log begins\r\n";
    std::vector<std::size_t> ends;  // where each connect line ends
    for (int i = 0; i < 48; ++i) {
        bytes += "[21:" + std::to_string(10 + i) + ":00] Server: (P" + std::to_string(i % 5) +
                 " connected from 10.0.0." + std::to_string(i % 3) + ")\r\n";
        ends.push_back(bytes.size());
    }
    const LogClock clock{modified, std::nullopt};
    std::size_t written = 0;
    const ReadAt file = [&](char* buffer, std::size_t size, std::uint64_t at) {
        const std::size_t got = at < written ? std::min<std::size_t>(size, written - at) : 0;
        bytes.copy(buffer, got, at);
        return static_cast<std::ptrdiff_t>(got);
    };
    LiveLog followed(file, 0);
    std::size_t given = 0;
    std::size_t kept = 0;  // states of the log in the store after the last batch
    std::string problem;
    const auto batch = [&](std::size_t to) {
        written = std::max(written, to);
        followed.add(std::string_view(bytes).substr(given, to - given));
        given = to;
        LogReading reading;
        ASSERT_TRUE(store_->begin());
        ASSERT_TRUE(followed.read(*store_, clock, reading, problem)) << problem;
        std::vector<LogState> added;
        for (const LogState& state : followed.states()) {
            bool fresh = false;
            ASSERT_TRUE(store_->addlogstate(reading.key, state, fresh)) << store_->problem();
            if (fresh) {
                added.push_back(state);
            }
        }
        for (const LogState& state : followed.superseded()) {
            ASSERT_TRUE(store_->droplogstate(reading.key, state)) << store_->problem();
        }
        ASSERT_TRUE(store_->record("s", reading.sightings)) << store_->problem();
        ASSERT_TRUE(store_->commit()) << store_->problem();
        followed.recorded(std::move(added));
        std::vector<LogState> states;
        ASSERT_TRUE(store_->logstates(reading.key, states));
        kept = states.size();
    };
    const auto copy = [&](std::size_t length) {
        SCOPED_TRACE(length);
        return merged(*store_, "s", folder_.write("copy.log", bytes.substr(0, length)), clock);
    };
    for (std::size_t k = 0; k < 20; ++k) {
        batch(ends[k]);
        EXPECT_LE(kept, 2u) << k;
    }
    // A merge of a copy of the log that the watch has not reached yet: the watch waits for it,
    // and the merge's state is kept.
    written = ends[22];
    EXPECT_EQ(copy(ends[22]).recorded, 3);
    for (std::size_t k = 20; k < 40; ++k) {
        batch(ends[k]);
        // The last two batches' and the merge's.
        EXPECT_LE(kept, 3u) << k;
    }
    EXPECT_EQ(copy(ends[22]).recorded, 0);
    EXPECT_EQ(copy(ends[38]).recorded, 0);
    EXPECT_EQ(copy(ends[39]).recorded, 0);
    // Cut short in place: its last batch leaves a state at each of its 8 line ends, and
    // between the CR and the LF of each.
    followed.cut();
    batch(ends[47]);
    EXPECT_EQ(kept, 3u + 2 * 8u);
    for (std::size_t length = ends[39]; length <= ends[47]; ++length) {
        EXPECT_EQ(copy(length).recorded, 0);
    }
    std::string problemwhole;
    const auto whole = opensqlite(folder_.file("whole.history"), Access::write, 0600, -1,
                                  std::chrono::seconds(5), problemwhole);
    ASSERT_NE(whole, nullptr) << problemwhole;
    merged(*whole, "s", folder_.write("whole.log", bytes), clock);
    EXPECT_EQ(rowsof(*store_, "s", true), rowsof(*whole, "s", true));
}

}  // namespace
}  // namespace logutil::history

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "history/digest.hpp"
#include "history/history.hpp"
#include "history/moment.hpp"
#include "history/postgresserver.hpp"
#include "support/openfiles.hpp"
#include "support/tempdir.hpp"
#include "support/watcher.hpp"

namespace logutil {
namespace {

using testing::opens;
using testing::PostgresServer;
using testing::Server;
using testing::TempDir;
using testing::Watcher;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the program as it is built, with its output into files of the folder; run waits for it.
pid_t start(const TempDir& folder, const std::vector<std::string>& words, const std::string& tag,
            const std::string& input = {}) {
    const std::string in = folder.write("input." + tag, input);
    const std::string out = folder.file("out." + tag);
    const std::string err = folder.file("err." + tag);
    const pid_t child = ::fork();
    if (child == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> arguments{const_cast<char*>(LOGUTIL_CLI)};
        for (const std::string& word : words) {
            arguments.push_back(const_cast<char*>(word.c_str()));
        }
        arguments.push_back(nullptr);
        ::execv(LOGUTIL_CLI, arguments.data());
        ::_exit(127);
    }
    return child;
}

Result finish(const TempDir& folder, pid_t child, const std::string& tag) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(folder.file("out." + tag)),
                  contents(folder.file("err." + tag))};
}

Result run(const TempDir& folder, const std::vector<std::string>& words,
           const std::string& input = {}) {
    return finish(folder, start(folder, words, "run", input), "run");
}

// The lock that every change of a list takes, held by the test as another program would hold it.
class ListLock {
public:
    explicit ListLock(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        locked_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX) == 0;
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    ~ListLock() { release(); }

    bool locked() const { return locked_; }
    void release() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
    bool locked_ = false;
};

// Sets a file's modification time to a local wall-clock time.
void touch(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    const timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

enum class Kind { sqlite, postgres };

std::string kindname(const ::testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::sqlite ? "SQLite" : "PostgreSQL";
}

// Every case runs against both stores: the SQLite file beside the list, and a PostgreSQL
// database of a server the tests start.
class History : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::postgres) {
            PostgresServer& server = PostgresServer::shared();
            if (!server.running()) {
                GTEST_SKIP() << server.reason();
            }
            static int schemas = 0;
            uri_ = server.uri("t" + std::to_string(::getpid()) + "_" + std::to_string(++schemas));
        }
        list_ = folder_.file("iplist.txt");
    }

    // The words that name the history: none for the file beside the list.
    std::vector<std::string> with(std::vector<std::string> words) const {
        if (!uri_.empty()) {
            words.push_back("--history=" + uri_);
        }
        return words;
    }

    // The words that name the history of the list at listpath for a change of another list, as
    // a merge of another machine names the fleet's database.
    std::vector<std::string> sharing(std::vector<std::string> words,
                                     const std::string& listpath) const {
        words.push_back("--history=" + (uri_.empty() ? listpath + ".history" : uri_));
        return words;
    }

    Result merge(const std::string& server, std::vector<std::string> logs,
                 std::vector<std::string> more = {}, const std::string& input = {}) {
        std::vector<std::string> words{"merge", "--list", list_, "--server", server};
        words.insert(words.end(), more.begin(), more.end());
        words.insert(words.end(), logs.begin(), logs.end());
        return run(folder_, with(words), input);
    }

    // Every row of the history, as tsv.
    std::string rows() {
        return run(folder_,
                   with({"history", "--list", list_, "--subnet", "0.0.0.0/0", "--format", "tsv"}))
            .out;
    }

    TempDir folder_;
    std::string list_;
    std::string uri_;
};

INSTANTIATE_TEST_SUITE_P(BothStores, History, ::testing::Values(Kind::sqlite, Kind::postgres),
                         kindname);

struct StampCase {
    const char* name;
    std::string log;
    std::vector<std::string> options;
    const char* rows;
};

TEST_P(History, GivesEachSightingTheDayOfItsStamp) {
    using namespace std::string_literals;
    // The logs are modified at 2026-12-20 03:00 local time.
    const StampCase cases[] = {
        {"midnight crossed",
         "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
         "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r\n"
         "[01:04:12] Server: (map changed)\r\n"
         "[01:06:02] Server: (Sparrow connected from 192.0.2.17)\r\n",
         {},
         "Sparrow\t192.0.2.17\talpha\t2026-12-19 21:03:09\t2026-12-20 01:06:02\t2\n"
         "Big Wren\t198.51.100.4\talpha\t2026-12-19 21:03:41\t2026-12-19 21:03:41\t1\n"},
        {"last stamp later in the day than the modification",
         "[22:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
         {},
         "Sparrow\t192.0.2.17\talpha\t2026-12-19 22:00:00\t2026-12-19 22:00:00\t1\n"},
        {"stamps with their date",
         "[2025-03-04 10:20] (Sparrow connected from 192.0.2.17)\r\n"
         "[2025-03-05 09:15] (Sparrow connected from 192.0.2.17)\r\n",
         {},
         "Sparrow\t192.0.2.17\talpha\t2025-03-04 10:20:00\t2025-03-05 09:15:00\t2\n"},
        {"no stamps",
         "Wren connected at: (Wren connected from 10.0.0.1)\r\n",
         {},
         "Wren\t10.0.0.1\talpha\t2026-12-20 03:00:00\t2026-12-20 03:00:00\t1\n"},
        {"a line without a stamp takes the one before",
         "[23:59:00] Server: (map changed)\r\n"
         "Wren connected at: (Wren connected from 10.0.0.1)\r\n"
         "[00:01:00] Server: (map changed)\r\n",
         {},
         "Wren\t10.0.0.1\talpha\t2026-12-19 23:59:00\t2026-12-19 23:59:00\t1\n"},
        {"--date gives the first stamped line's day",
         "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
         "[01:06:02] Server: (Sparrow connected from 192.0.2.17)\r\n",
         {"--date", "2024-02-28"},
         "Sparrow\t192.0.2.17\talpha\t2024-02-28 21:03:09\t2024-02-29 01:06:02\t2\n"},
        {"a copytruncate hole before a line",
         "[21:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n"
         "\0\0\0\0[21:03:09] Server: (Wren connected from 10.0.0.1)\r\n"s,
         {},
         "Wren\t10.0.0.1\talpha\t2026-12-19 21:03:09\t2026-12-19 21:03:09\t1\n"
         "Sparrow\t192.0.2.17\talpha\t2026-12-19 21:00:00\t2026-12-19 21:00:00\t1\n"},
        {"--date before any stamp",
         "Wren connected at: (Wren connected from 10.0.0.1)\r\n"
         "[08:00:00] Server: (map changed)\r\n",
         {"--date", "2024-02-28"},
         "Wren\t10.0.0.1\talpha\t2024-02-28 00:00:00\t2024-02-28 00:00:00\t1\n"},
    };
    int n = 0;
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        list_ = folder_.file("iplist" + std::to_string(++n) + ".txt");
        if (GetParam() == Kind::postgres) {
            uri_ = PostgresServer::shared().uri("s" + std::to_string(::getpid()) + "_" +
                                                std::to_string(n));
        }
        const std::string log = folder_.write("server" + std::to_string(n) + ".log", c.log);
        touch(log, 2026, 12, 20, 3, 0);
        const Result merged = merge("alpha", {log}, c.options);
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(rows(), c.rows);
        // The list takes the pairs of the same lines as a merge without the history.
        const std::string plain = folder_.file("plain" + std::to_string(n) + ".txt");
        ASSERT_EQ(run(folder_, {"merge", "--list", plain, log}).status, 0);
        EXPECT_EQ(contents(list_), contents(plain));
    }
}

TEST_P(History, TimesStandardInputWhenItIsRead) {
    const auto before = history::localnow();
    const Result merged =
        merge("alpha", {"-"}, {}, "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n");
    const auto after = history::localnow();
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string seen = rows();
    const auto tab = seen.rfind('\t');
    ASSERT_NE(tab, std::string::npos) << seen;
    // The last stamped line falls on the day it is read.
    const std::string day = history::formatmoment(after).substr(0, 10);
    const std::string daybefore =
        history::formatmoment(before - history::secondsaday).substr(0, 10);
    EXPECT_TRUE(seen.find(day + " 21:03:09") != std::string::npos ||
                seen.find(daybefore + " 21:03:09") != std::string::npos)
        << seen;
}

TEST_P(History, CountsEachLogOnceUnderAnyNameAndAGrownLogByItsNewLines) {
    const std::string first =
        "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
        "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r\n";
    const std::string log = folder_.write("server.log", first);
    touch(log, 2026, 12, 20, 3, 0);
    Result merged = merge("alpha", {log});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("2 connect lines of alpha recorded, 0 recorded before"),
              std::string::npos)
        << merged.out;

    merged = merge("alpha", {log});
    EXPECT_NE(merged.out.find("0 connect lines of alpha recorded, 2 recorded before"),
              std::string::npos)
        << merged.out;

    // Rotated: renamed and compressed, and merged under another server's name.
    const std::string rotated = folder_.file("server.log.1");
    std::filesystem::rename(log, rotated);
    ASSERT_EQ(std::system(("gzip -n " + rotated).c_str()), 0);
    merged = merge("beta", {rotated + ".gz"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("0 connect lines of beta recorded, 2 recorded before"),
              std::string::npos)
        << merged.out;

    // Grown: the same bytes, then more.
    const std::string grown = folder_.write(
        "server.log", first + "[21:05:00] Server: (Sparrow connected from 192.0.2.17)\r\n");
    touch(grown, 2026, 12, 20, 3, 0);
    merged = merge("alpha", {grown});
    EXPECT_NE(merged.out.find("1 connect line of alpha recorded, 2 recorded before"),
              std::string::npos)
        << merged.out;
    EXPECT_EQ(rows(),
              "Sparrow\t192.0.2.17\talpha\t2026-12-19 21:03:09\t2026-12-19 21:05:00\t2\n"
              "Big Wren\t198.51.100.4\talpha\t2026-12-19 21:03:41\t2026-12-19 21:03:41\t1\n");
    EXPECT_EQ(contents(list_), "Big Wren, 198.51.100.4\r\nSparrow, 192.0.2.17\r\n");
}

TEST_P(History, OneMergeOfSeveralLogsGivesAPairTheyShareOneRow) {
    // The second log's players sort before and among the first's; the third holds no connect
    // line; Sparrow is in the first two.
    const std::string first = folder_.write(
        "first.log",
        "[2026-03-01 10:00] (Sparrow connected from 192.0.2.17)\r\n"
        "[2026-03-01 11:00] (Wren connected from 198.51.100.4)\r\n"
        "[2026-03-01 12:00] (Sparrow connected from 192.0.2.17)\r\n");
    const std::string second = folder_.write(
        "second.log",
        "[2026-02-01 09:00] (Crow connected from 203.0.113.6)\r\n"
        "[2026-04-01 09:00] (Sparrow connected from 192.0.2.17)\r\n"
        "[2026-04-01 09:30] (Sparrow connected from 192.0.2.99)\r\n");
    const std::string third = folder_.write("third.log", "[2026-05-01 08:00] map q2dm1\r\n");
    const Result merged = merge("alpha", {first, second, third});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("6 connect lines of alpha recorded, 0 recorded before"),
              std::string::npos)
        << merged.out;
    EXPECT_EQ(rows(),
              "Sparrow\t192.0.2.99\talpha\t2026-04-01 09:30:00\t2026-04-01 09:30:00\t1\n"
              "Sparrow\t192.0.2.17\talpha\t2026-03-01 10:00:00\t2026-04-01 09:00:00\t3\n"
              "Wren\t198.51.100.4\talpha\t2026-03-01 11:00:00\t2026-03-01 11:00:00\t1\n"
              "Crow\t203.0.113.6\talpha\t2026-02-01 09:00:00\t2026-02-01 09:00:00\t1\n");
}

TEST_P(History, AMergeOfALogCaughtBetweenTheCRAndTheLFOfALineEndCountsTheLineOnce) {
    const std::string first =
        "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
        "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r";
    const std::string log = folder_.write("server.log", first);
    touch(log, 2026, 12, 20, 3, 0);
    Result merged = merge("alpha", {log});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("2 connect lines of alpha recorded, 0 recorded before"),
              std::string::npos)
        << merged.out;
    // A copy of the log as it stood then, compressed.
    const std::string copy = folder_.write("server.log.1", first);
    ASSERT_EQ(std::system(("gzip -n " + copy).c_str()), 0);

    // The writer goes on with the LF, and another line.
    folder_.write("server.log",
                  first + "\n[21:05:00] Server: (Sparrow connected from 192.0.2.17)\r\n");
    touch(log, 2026, 12, 20, 3, 0);
    merged = merge("alpha", {log});
    EXPECT_NE(merged.out.find("1 connect line of alpha recorded, 2 recorded before"),
              std::string::npos)
        << merged.out;
    merged = merge("alpha", {copy + ".gz"});
    EXPECT_NE(merged.out.find("0 connect lines of alpha recorded, 2 recorded before"),
              std::string::npos)
        << merged.out;
    EXPECT_EQ(rows(),
              "Sparrow\t192.0.2.17\talpha\t2026-12-19 21:03:09\t2026-12-19 21:05:00\t2\n"
              "Big Wren\t198.51.100.4\talpha\t2026-12-19 21:03:41\t2026-12-19 21:03:41\t1\n");
}

TEST_P(History, ConcurrentMergesKeepEverySightingOnce) {
    // Several merges at once, each its own process and connection, as several machines would
    // run them: of one log, which counts once, and of logs of their own, which all count.
    std::string shared;
    for (int i = 0; i < 200; ++i) {
        shared += "[10:00:00] Server: (Player" + std::to_string(i % 20) +
                  " connected from 10.0.0." + std::to_string(i % 20) + ")\r\n";
    }
    const std::string sharedlog = folder_.write("shared.log", shared);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        const std::string own = folder_.write(
            "own" + std::to_string(i) + ".log",
            "[11:00:00] Server: (Crow connected from 10.9.9.9)\r\n[11:00:01] Server: (Own" +
                std::to_string(i) + " connected from 10.8.8.8)\r\n");
        children.push_back(start(folder_,
                                 with({"merge", "--list", folder_.file("list" + std::to_string(i)),
                                       "--server", "alpha", sharedlog, own}),
                                 std::to_string(i)));
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Result merged = finish(folder_, children[i], std::to_string(i));
        EXPECT_EQ(merged.status, 0) << merged.err;
    }
    if (GetParam() == Kind::sqlite) {
        // The lists are apart, and so are their histories: the count is one list's.
        list_ = folder_.file("list0");
    }
    const Result crow =
        run(folder_, with({"history", "--list", list_, "--alias", "Crow", "--format", "tsv"}));
    const int merges = GetParam() == Kind::sqlite ? 1 : 6;
    EXPECT_NE(crow.out.find("\t" + std::to_string(merges) + "\n"), std::string::npos) << crow.out;
    const Result player =
        run(folder_, with({"history", "--list", list_, "--alias", "Player3", "--format", "tsv"}));
    // Player3 is on lines 3, 23, ... of the shared log: ten of them, counted once.
    EXPECT_NE(player.out.find("\t10\n"), std::string::npos) << player.out;
}

TEST_P(History, ConcurrentMergesIntoOneListCountTheLogOnce) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "[10:00:00] Server: (Sparrow connected from 10.0.0.1)\r\n";
    }
    const std::string log = folder_.write("server.log", text);
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(start(folder_,
                                 with({"merge", "--list", list_, "--server", "alpha", log}),
                                 std::to_string(i)));
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(finish(folder_, children[i], std::to_string(i)).status, 0);
    }
    const std::string seen = rows();
    EXPECT_NE(seen.find("\t50\n"), std::string::npos) << seen;
}

TEST_P(History, ForgetsAPlayerForGood) {
    const std::string log =
        folder_.write("server.log",
                      "[21:03:09] Server: (Sparrow connected from 192.0.2.17:27901)\r\n"
                      "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r\n"
                      "[21:04:00] Server: (Sparrowhawk connected from 192.0.2.17)\r\n");
    ASSERT_EQ(merge("alpha", {log}).status, 0);
    const std::string listbefore = contents(list_);

    Result forgot =
        run(folder_, with({"forget", "--list", list_, "--ip", "192.0.2.17:1", "--dry-run"}));
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    EXPECT_EQ(forgot.out, "Sparrow, 192.0.2.17:27901\nSparrowhawk, 192.0.2.17\n");
    EXPECT_EQ(contents(list_), listbefore);
    EXPECT_NE(rows().find("Sparrowhawk"), std::string::npos);

    forgot = run(folder_, with({"forget", "--list", list_, "--alias", "Sparrow"}));
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    EXPECT_EQ(forgot.out, "Sparrow, 192.0.2.17:27901\n");
    EXPECT_EQ(contents(list_), "Big Wren, 198.51.100.4\r\nSparrowhawk, 192.0.2.17\r\n");
    EXPECT_EQ(rows().find("Sparrow\t"), std::string::npos) << rows();

    // A new log that holds him again: his pairs stay out, and the merge says so.
    const std::string again =
        folder_.write("later.log",
                      "[22:00:00] Server: (Sparrow connected from 203.0.113.5)\r\n"
                      "[22:00:01] Server: (Crow connected from 203.0.113.6)\r\n");
    const Result merged = merge("alpha", {again, log});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.err.find("2 pairs of forgotten players left out"), std::string::npos)
        << merged.err;
    EXPECT_EQ(contents(list_),
              "Big Wren, 198.51.100.4\r\nCrow, 203.0.113.6\r\nSparrowhawk, 192.0.2.17\r\n");
    EXPECT_EQ(rows().find("Sparrow\t"), std::string::npos) << rows();

    forgot = run(folder_, with({"forget", "--list", list_, "--alias", "Nobody"}));
    EXPECT_EQ(forgot.status, 1);
}

TEST_P(History, ExpiresPairsUnseenForLongAndKeepsThoseNeverSeen) {
    const std::string old =
        folder_.write("old.log",
                      "[10:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n"
                      "[10:00:00] Server: (Wren connected from 192.0.2.18)\r\n");
    ASSERT_EQ(merge("alpha", {old}, {"--date", "2020-01-01"}).status, 0);
    // Wren plays again, on another server, today.
    const std::string fresh =
        folder_.write("fresh.log", "Wren connected at: (Wren connected from 192.0.2.18)\r\n");
    ASSERT_EQ(merge("beta", {fresh}).status, 0);
    {
        std::ofstream append(list_, std::ios::binary | std::ios::app);
        append << "Unseen, 198.51.100.1\r\n";
    }
    const std::string listbefore = contents(list_);
    Result expired =
        run(folder_, with({"expire", "--list", list_, "--unseen-days", "365", "--dry-run"}));
    EXPECT_EQ(expired.status, 0) << expired.err;
    EXPECT_EQ(expired.out, "Sparrow, 192.0.2.17\n");
    EXPECT_NE(expired.err.find("1 pair that the history has never seen are kept"),
              std::string::npos)
        << expired.err;
    EXPECT_EQ(contents(list_), listbefore);

    expired = run(folder_, with({"expire", "--list", list_, "--unseen-days", "365"}));
    EXPECT_EQ(expired.status, 0) << expired.err;
    EXPECT_EQ(expired.out, "Sparrow, 192.0.2.17\n");
    EXPECT_EQ(contents(list_), "Unseen, 198.51.100.1\r\nWren, 192.0.2.18\r\n");
    const std::string seen = rows();
    EXPECT_EQ(seen.find("Sparrow"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Wren\t192.0.2.18\talpha"), std::string::npos) << seen;

    expired = run(folder_, with({"expire", "--list", list_, "--unseen-days", "365"}));
    EXPECT_EQ(expired.status, 1);
}

TEST_P(History, ExpireKeepsAPairSeenAgainWhileItWaitedForTheList) {
    const std::string old =
        folder_.write("old.log",
                      "[10:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n"
                      "[10:00:00] Server: (Wren connected from 192.0.2.18)\r\n");
    ASSERT_EQ(merge("alpha", {old}, {"--date", "2020-01-01"}).status, 0);
    const std::string fresh =
        folder_.write("fresh.log", "[10:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n");
    ListLock held(list_);
    ASSERT_TRUE(held.locked());
    const pid_t expire =
        start(folder_, with({"expire", "--list", list_, "--unseen-days", "365"}), "expire");
    ASSERT_TRUE(opens(expire, list_));
    // While it waits for the list, a merge into another list of the same history sees Sparrow
    // today: he is no longer unseen, and keeps every row.
    const Result seen = run(
        folder_,
        sharing({"merge", "--list", folder_.file("other.txt"), "--server", "beta", fresh}, list_));
    ASSERT_EQ(seen.status, 0) << seen.err;
    held.release();
    const Result expired = finish(folder_, expire, "expire");
    EXPECT_EQ(expired.status, 0) << expired.err;
    EXPECT_EQ(expired.out, "Wren, 192.0.2.18\n");
    EXPECT_EQ(contents(list_), "Sparrow, 192.0.2.17\r\n");
    const std::string kept = rows();
    EXPECT_NE(kept.find("Sparrow\t192.0.2.17\talpha\t2020-01-01"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Sparrow\t192.0.2.17\tbeta"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Wren"), std::string::npos) << kept;
}

TEST_P(History, AMergeLeavesOutAPlayerForgottenWhileItWaitedForTheList) {
    struct Case {
        const char* name;
        std::vector<std::string> options;  // of the merge
        const char* alias;                 // forgotten while it waits
    };
    const Case cases[] = {
        {"recording", {"--server", "alpha"}, "Sparrow"},
        {"not recording", {}, "Finch"},
    };
    const std::string seed =
        folder_.write("seed.log", "[10:00:00] Server: (Crow connected from 203.0.113.6)\r\n");
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string tag = std::to_string(++index);
        const std::string list = folder_.file("list" + tag + ".txt");
        const std::string log = folder_.write("server" + tag + ".log",
                                              "[21:03:09] Server: (" + std::string(each.alias) +
                                                  " connected from 192.0.2.1" + tag +
                                                  ")\r\n[21:03:41] Server: (Wren connected from "
                                                  "198.51.100.4)\r\n");
        ASSERT_EQ(run(folder_, sharing({"merge", "--list", list, "--server", "alpha", seed}, list))
                      .status,
                  0);
        ListLock held(list);
        ASSERT_TRUE(held.locked());
        std::vector<std::string> words{"merge", "--list", list};
        words.insert(words.end(), each.options.begin(), each.options.end());
        words.push_back(log);
        const pid_t merging = start(folder_, sharing(words, list), "merge" + tag);
        ASSERT_TRUE(opens(merging, list));
        // While it waits for the list, the player is forgotten through another list of the same
        // history.
        const Result forgot =
            run(folder_, sharing({"forget", "--list", folder_.file("other" + tag + ".txt"),
                                  "--alias", each.alias},
                                 list));
        EXPECT_EQ(forgot.status, 1) << forgot.err;
        held.release();
        const Result merged = finish(folder_, merging, "merge" + tag);
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_NE(merged.err.find("1 pair of forgotten players left out"), std::string::npos)
            << merged.err;
        EXPECT_EQ(contents(list), "Crow, 203.0.113.6\r\nWren, 198.51.100.4\r\n");
        const Result history = run(
            folder_,
            sharing({"history", "--list", list, "--alias", each.alias, "--format", "tsv"}, list));
        EXPECT_EQ(history.status, 1) << history.out;
    }
}

// Waits until at least count changes of the database wait for a lock, or the child has ended;
// false when neither happens.
bool waitfor(PGconn* connection, int count, pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        PGresult* result = PQexec(connection, "SELECT count(*) FROM pg_locks WHERE NOT granted");
        const bool enough = PQresultStatus(result) == PGRES_TUPLES_OK &&
                            std::atoi(PQgetvalue(result, 0, 0)) >= count;
        PQclear(result);
        std::ifstream state("/proc/" + std::to_string(child) + "/stat");
        std::string pid;
        std::string name;
        std::string letter;
        state >> pid >> name >> letter;
        if (enough || !state || letter == "Z") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A change of the test's own that holds the row of a server new to the history, so that a merge
// or a watch that records its first sightings stops inside its change until the test lets it go.
class ServerRowHold {
public:
    ServerRowHold(const std::string& uri, const std::string& server)
        : connection_(PQconnectdb(uri.c_str())) {
        const std::string hold =
            "BEGIN; INSERT INTO servers(name) VALUES ('" + server + "'::bytea)";
        PGresult* held = PQexec(connection_, hold.c_str());
        holding_ = PQresultStatus(held) == PGRES_COMMAND_OK;
        PQclear(held);
    }
    ServerRowHold(const ServerRowHold&) = delete;
    ServerRowHold& operator=(const ServerRowHold&) = delete;
    ~ServerRowHold() {
        release();
        PQfinish(connection_);
    }

    bool holding() const { return holding_; }
    std::string problem() const { return PQerrorMessage(connection_); }
    // Waits until at least count changes of the database wait for a lock, or the child has
    // ended; false when neither happens.
    bool waitfor(int count, pid_t child) const {
        return logutil::waitfor(connection_, count, child);
    }
    void release() {
        if (holding_) {
            PQclear(PQexec(connection_, "COMMIT"));
            holding_ = false;
        }
    }

private:
    PGconn* connection_;
    bool holding_ = false;
};

struct UnderWayCase {
    const char* name;
    std::string seed;                  // merged first, as seen on alpha
    std::vector<std::string> options;  // of that merge
    std::string log;                   // merged by the merge under way
    const char* server;                // new to the history: the merge stops at its row
    std::vector<std::string> erasing;  // run on another machine meanwhile, with a list of its own
    const char* erased;                // what that prints
    const char* gone;                  // found in no row afterwards
    const char* kept;                  // found in the rows afterwards
};

TEST_P(History, ErasingOnAnotherMachineWaitsForAMergeUnderWay) {
    if (GetParam() != Kind::postgres) {
        GTEST_SKIP() << "one SQLite file lets one change write at a time";
    }
    const UnderWayCase cases[] = {
        {"forget erases what the merge records",
         "[10:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n",
         {},
         "[21:03:09] Server: (Sparrow connected from 203.0.113.5)\r\n"
         "[21:03:41] Server: (Wren connected from 198.51.100.4)\r\n",
         "beta",
         {"forget", "--alias", "Sparrow"},
         "Sparrow, 192.0.2.17\nSparrow, 203.0.113.5\n",
         "Sparrow",
         "Wren\t198.51.100.4\tbeta"},
        {"expire keeps what the merge sees again",
         "[10:00:00] Server: (Finch connected from 192.0.2.30)\r\n"
         "[10:00:00] Server: (Robin connected from 192.0.2.31)\r\n",
         {"--date", "2020-01-01"},
         "[21:03:09] Server: (Robin connected from 192.0.2.31)\r\n",
         "gamma",
         {"expire", "--unseen-days", "365"},
         "Finch, 192.0.2.30\n",
         "Finch",
         "Robin\t192.0.2.31\talpha\t2020-01-01"},
    };
    int index = 0;
    for (const UnderWayCase& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string tag = std::to_string(++index);
        ASSERT_EQ(
            merge("alpha", {folder_.write("seed" + tag + ".log", each.seed)}, each.options).status,
            0);
        ServerRowHold holder(uri_, each.server);
        ASSERT_TRUE(holder.holding()) << holder.problem();
        const pid_t merging = start(folder_,
                                    with({"merge", "--list", list_, "--server", each.server,
                                          folder_.write("server" + tag + ".log", each.log)}),
                                    "merge" + tag);
        ASSERT_TRUE(holder.waitfor(1, merging));
        std::vector<std::string> words = each.erasing;
        words.insert(words.begin() + 1, {"--list", folder_.file("other" + tag + ".txt")});
        const pid_t erasing = start(folder_, with(words), "erase" + tag);
        // It waits for the merge, or (were nothing to hold it off) is done before it.
        ASSERT_TRUE(holder.waitfor(2, erasing));
        holder.release();
        const Result merged = finish(folder_, merging, "merge" + tag);
        EXPECT_EQ(merged.status, 0) << merged.err;
        const Result erased = finish(folder_, erasing, "erase" + tag);
        EXPECT_EQ(erased.status, 0) << erased.err;
        EXPECT_EQ(erased.out, each.erased);
        const std::string seen = rows();
        EXPECT_EQ(seen.find(each.gone), std::string::npos) << seen;
        EXPECT_NE(seen.find(each.kept), std::string::npos) << seen;
    }
}

TEST_P(History, GathersTheFleetsListFromTheHistory) {
    const std::string log =
        folder_.write("server.log", "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n");
    ASSERT_EQ(merge("alpha", {log}, {"--date", "2020-01-01"}).status, 0);
    const std::string other =
        folder_.write("other.log", "[21:03:09] Server: (Wren connected from 192.0.2.18)\r\n");
    ASSERT_EQ(merge("beta", {other}, {"--date", "2024-01-01"}).status, 0);
    const std::string history = uri_.empty() ? list_ + ".history" : uri_;
    const std::string desktop = folder_.file("desktop.txt");
    Result merged = run(
        folder_, {"merge", "--list", desktop, "--from-history", history, "--since", "2023-06-01"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(contents(desktop), "Wren, 192.0.2.18\r\n");
    merged = run(folder_, {"merge", "--list", desktop, "--from-history", history});
    EXPECT_EQ(contents(desktop), "Sparrow, 192.0.2.17\r\nWren, 192.0.2.18\r\n");
}

TEST_P(History, ChoosesRowsAsSearchChoosesPairs) {
    const std::string log =
        folder_.write("server.log",
                      "[21:00:00] Server: (Sparrow connected from 10.1.2.3)\r\n"
                      "[21:00:01] Server: (Big Wren connected from 10.10.0.1)\r\n"
                      "[21:00:02] Server: (Crow connected from 10.2.0.1:27910)\r\n");
    touch(log, 2026, 12, 20, 3, 0);
    ASSERT_EQ(merge("alpha", {log}).status, 0);
    ASSERT_EQ(merge("beta", {folder_.write("b.log",
                                           "[22:00:00] Server: (Sparrow connected from "
                                           "10.1.2.3)\r\n")})
                  .status,
              0);
    const auto aliases = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {"history", "--list", list_, "--format", "tsv"});
        std::string names;
        std::istringstream lines(run(folder_, with(words)).out);
        for (std::string line; std::getline(lines, line);) {
            names += line.substr(0, line.find('\t')) + "@" +
                     line.substr(line.find('\t', line.find('\t') + 1) + 1,
                                 line.find('\t', line.find('\t', line.find('\t') + 1) + 1) -
                                     line.find('\t', line.find('\t') + 1) - 1) +
                     " ";
        }
        return names;
    };
    EXPECT_EQ(aliases({"--ip", "10.1"}), "Sparrow@beta Big Wren@alpha Sparrow@alpha ");
    EXPECT_EQ(aliases({"--subnet", "10.1.0.0/16"}), "Sparrow@beta Sparrow@alpha ");
    EXPECT_EQ(aliases({"--alias", "r", "--server", "alpha"}),
              "Crow@alpha Big Wren@alpha Sparrow@alpha ");
    EXPECT_EQ(aliases({"--subnet", "10.2.0.0/16"}), "Crow@alpha ");
    const Result none = run(folder_, with({"history", "--list", list_, "--alias", "Nobody"}));
    EXPECT_EQ(none.status, 1);
    const Result json =
        run(folder_, with({"history", "--list", list_, "--alias", "Crow", "--format", "json"}));
    EXPECT_EQ(json.out,
              "[\n{\"alias\": \"Crow\", \"address\": \"10.2.0.1:27910\", \"server\": \"alpha\", "
              "\"first seen\": \"2026-12-19 21:00:02\", \"last seen\": \"2026-12-19 21:00:02\", "
              "\"times\": 1}\n]\n");
}

TEST_P(History, LinkedPairsCarryTheirLastSighting) {
    const std::string log =
        folder_.write("server.log",
                      "[21:00:00] Server: (Sparrow connected from 10.1.2.3)\r\n"
                      "[21:00:05] Server: (Wren connected from 10.1.2.3:27910)\r\n");
    touch(log, 2026, 12, 20, 3, 0);
    ASSERT_EQ(merge("alpha", {log}).status, 0);
    {
        std::ofstream append(list_, std::ios::binary | std::ios::app);
        append << "Sparrow, 10.9.9.9\r\n";
    }
    const std::string history = uri_.empty() ? list_ + ".history" : uri_;
    const Result linked = run(folder_, {"linked", "--list", list_, "--alias", "Sparrow",
                                        "--history", history, "--format", "tsv"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out,
              "0\tSparrow\t10.1.2.3\t2026-12-19 21:00:00\n0\tSparrow\t10.9.9.9\t\n"
              "1\tWren\t10.1.2.3:27910\t2026-12-19 21:00:05\n");
}

TEST_P(History, LeavesTheListAloneWhenTheHistoryCannotBeReached) {
    const std::string log =
        folder_.write("server.log", "[21:00:00] Server: (Sparrow connected from 10.1.2.3)\r\n");
    folder_.write("iplist.txt", "Wren, 10.0.0.1\r\n");
    const std::string unreachable =
        GetParam() == Kind::postgres
            ? "postgresql://logutil@/postgres?host=" + folder_.file("nosocket")
            : folder_.file("nofolder/history");
    const Result merged = run(
        folder_, {"merge", "--list", list_, "--server", "alpha", "--history", unreachable, log});
    EXPECT_EQ(merged.status, 3);
    EXPECT_NE(merged.err.find("cannot open the history"), std::string::npos) << merged.err;
    if (GetParam() == Kind::postgres) {
        // The reason libpq gives.
        EXPECT_NE(merged.err.find("connection to server"), std::string::npos) << merged.err;
    }
    EXPECT_EQ(contents(list_), "Wren, 10.0.0.1\r\n");
}

TEST_P(History, ADryRunRecordsNothingAndAMissingHistoryIsAFileError) {
    const std::string log =
        folder_.write("server.log", "[21:00:00] Server: (Sparrow connected from 10.1.2.3)\r\n");
    const Result dry = merge("alpha", {log}, {"--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Sparrow, 10.1.2.3\n");
    if (GetParam() == Kind::sqlite) {
        EXPECT_FALSE(std::filesystem::exists(list_ + ".history"));
        const Result none = run(folder_, {"history", "--list", list_, "--alias", "Sparrow"});
        EXPECT_EQ(none.status, 3);
        EXPECT_NE(none.err.find("there is no history"), std::string::npos) << none.err;
    } else {
        const Result none = run(folder_, with({"history", "--list", list_, "--alias", "Sparrow"}));
        EXPECT_EQ(none.status, 3);
        EXPECT_NE(none.err.find("it holds no history"), std::string::npos) << none.err;
    }
    // The log was not recorded, so a real merge records it whole.
    const Result merged = merge("alpha", {log});
    EXPECT_NE(merged.out.find("1 connect line of alpha recorded, 0 recorded before"),
              std::string::npos)
        << merged.out;
}

// A connect line stamped with its date, so that its sighting's time is the same whenever the
// log was written.
std::string dated(const std::string& alias, const std::string& address,
                  const std::string& minute) {
    return "[2026-12-19 21:" + minute + "] (" + alias + " connected from " + address + ")\r\n";
}

TEST_P(History, AWatchRecordsWhatItReadsAndAMergeOfTheLogAddsNothingTwice) {
    const std::string log = folder_.file("server.log");
    Server server(log, true);
    server.write(dated("Sparrow", "192.0.2.17", "03") + dated("Big Wren", "198.51.100.4", "04"));
    {
        // From the log's end: what it held before is recorded as well, at the start.
        Watcher watcher(with({"--list", list_, "--server", "alpha", log}));
        ASSERT_TRUE(watcher.toldof("2 connect lines of alpha recorded, 0 recorded before"));
        ASSERT_TRUE(watcher.toldof("following the log from its end"));
        server.write(dated("Sparrow", "192.0.2.17", "05") + dated("Kite", "10.0.0.9", "06") +
                     "[2026-12-19 21:07] (Half connected");
        EXPECT_EQ(watcher.line(), "Sparrow, 192.0.2.17");
        EXPECT_EQ(watcher.line(), "Kite, 10.0.0.9");
        EXPECT_EQ(watcher.stop(SIGTERM), 0);
        EXPECT_TRUE(watcher.toldof("2 connect lines of alpha recorded, 0 recorded before"));
    }
    const std::string seen =
        "Kite\t10.0.0.9\talpha\t2026-12-19 21:06:00\t2026-12-19 21:06:00\t1\n"
        "Sparrow\t192.0.2.17\talpha\t2026-12-19 21:03:00\t2026-12-19 21:05:00\t2\n"
        "Big Wren\t198.51.100.4\talpha\t2026-12-19 21:04:00\t2026-12-19 21:04:00\t1\n";
    EXPECT_EQ(rows(), seen);

    // The log as the watch left it, renamed by a rotation, and compressed.
    Result merged = merge("alpha", {log});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("0 connect lines of alpha recorded, 4 recorded before"),
              std::string::npos)
        << merged.out;
    const std::string rotated = folder_.file("server.log.1");
    std::filesystem::rename(log, rotated);
    ASSERT_EQ(std::system(("gzip -n -k " + rotated).c_str()), 0);
    for (const std::string& copy : {rotated, rotated + ".gz"}) {
        merged = merge("alpha", {copy});
        EXPECT_NE(merged.out.find("0 connect lines of alpha recorded, 4 recorded before"),
                  std::string::npos)
            << copy << ": " << merged.out;
    }
    EXPECT_EQ(rows(), seen);

    // Grown after the watch stopped: the half line it left, made whole, and one more.
    server.write(" from 10.0.0.5)\r\n" + dated("Kite", "10.0.0.9", "08"));
    merged = merge("alpha", {rotated});
    EXPECT_NE(merged.out.find("2 connect lines of alpha recorded, 4 recorded before"),
              std::string::npos)
        << merged.out;
    EXPECT_EQ(rows(),
              "Kite\t10.0.0.9\talpha\t2026-12-19 21:06:00\t2026-12-19 21:08:00\t2\n"
              "Half\t10.0.0.5\talpha\t2026-12-19 21:07:00\t2026-12-19 21:07:00\t1\n"
              "Sparrow\t192.0.2.17\talpha\t2026-12-19 21:03:00\t2026-12-19 21:05:00\t2\n"
              "Big Wren\t198.51.100.4\talpha\t2026-12-19 21:04:00\t2026-12-19 21:04:00\t1\n");
}

TEST_P(History, AWatchMergesNoForgottenPlayerIntoTheList) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool filebesidelist;  // the history is the file beside the list, named by no option
    };
    const Case cases[] = {
        {"recording", {"--merge", "--server", "alpha"}, false},
        {"not recording", {"--merge"}, true},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.filebesidelist && GetParam() != Kind::sqlite) {
            continue;
        }
        const std::string tag = std::to_string(++index);
        list_ = folder_.file("list" + tag + ".txt");
        const std::string log = folder_.file("server" + tag + ".log");
        Server server(log, true);
        server.write(dated("Crow", "203.0.113.6", "01"));
        ASSERT_EQ(merge("alpha", {log}).status, 0);
        ASSERT_EQ(run(folder_, with({"forget", "--list", list_, "--alias", "Sparrow"})).status, 1);
        std::vector<std::string> words{"--list", list_};
        words.insert(words.end(), each.options.begin(), each.options.end());
        words.push_back(log);
        {
            Watcher watcher(each.filebesidelist ? words : with(words));
            ASSERT_TRUE(watcher.toldof("following the log from its end"));
            server.write(dated("Sparrow", "192.0.2.17", "03") +
                         dated("Wren", "198.51.100.4", "04"));
            EXPECT_EQ(watcher.line(), "Sparrow, 192.0.2.17");
            EXPECT_EQ(watcher.line(), "Wren, 198.51.100.4");
            EXPECT_EQ(watcher.stop(SIGTERM), 0);
            EXPECT_TRUE(watcher.toldof("1 pair of forgotten players left out"));
        }
        EXPECT_EQ(contents(list_), "Crow, 203.0.113.6\r\nWren, 198.51.100.4\r\n");
        EXPECT_EQ(rows().find("Sparrow"), std::string::npos);
    }
}

// Two machines merge the same two logs, given in other orders, into lists of their own. The test
// holds the locks that a change recording either log takes until both merges wait, then lets go
// of both at once: each merge may then take the lock it waits for, and would wait for the other
// one's for ever, were the locks not taken in one order.
TEST_P(History, TwoMergesOfTheSameLogsInOtherOrdersOnTwoMachinesRecordEachLineOnce) {
    if (GetParam() != Kind::postgres) {
        GTEST_SKIP() << "one SQLite file lets one change write at a time";
    }
    const std::string first = "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n";
    const std::string second = "[22:10:00] Server: (Wren connected from 198.51.100.4)\r\n";
    const std::string one = folder_.write("one.log", first);
    const std::string two = folder_.write("two.log", second + second);
    PGconn* holder = PQconnectdb(uri_.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    // The lock of a log is named by the first eight bytes of its first line's digest.
    std::vector<std::string> numbers;
    for (const std::string& line : {first, second}) {
        const history::Digest digest = history::sha256(line);
        std::int64_t number = 0;
        std::memcpy(&number, digest.data(), sizeof number);
        numbers.push_back(std::to_string(number));
    }
    const std::string hold = "SELECT pg_advisory_lock(" + numbers[0] + "), pg_advisory_lock(" +
                             numbers[1] + ")";
    PGresult* held = PQexec(holder, hold.c_str());
    ASSERT_EQ(PQresultStatus(held), PGRES_TUPLES_OK) << PQerrorMessage(holder);
    PQclear(held);
    const pid_t forth = start(
        folder_, with({"merge", "--list", folder_.file("a.txt"), "--server", "dm1", one, two}),
        "forth");
    ASSERT_TRUE(waitfor(holder, 1, forth));
    const pid_t back = start(
        folder_, with({"merge", "--list", folder_.file("b.txt"), "--server", "dm1", two, one}),
        "back");
    ASSERT_TRUE(waitfor(holder, 2, back));
    PQfinish(holder);
    const Result forthmerged = finish(folder_, forth, "forth");
    const Result backmerged = finish(folder_, back, "back");
    EXPECT_EQ(forthmerged.status, 0) << forthmerged.err;
    EXPECT_EQ(backmerged.status, 0) << backmerged.err;
    const std::string pairs = "Sparrow, 192.0.2.17\r\nWren, 198.51.100.4\r\n";
    EXPECT_EQ(contents(folder_.file("a.txt")), pairs);
    EXPECT_EQ(contents(folder_.file("b.txt")), pairs);
    const std::string seen = rows();
    EXPECT_NE(seen.find("Sparrow\t192.0.2.17\tdm1\t"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\t1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Wren\t198.51.100.4\tdm1\t"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\t2\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\t3\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\t4\n"), std::string::npos) << seen;
}

// An editor saves the list while a forget or an expire, holding its lock, waits for a merge on
// another machine to finish recording (the test's change, holding the players as a merge does):
// the erasing starts again from the list the editor left, and counts what it keeps from that.
TEST_P(History, ErasingStartsAgainFromAListAnEditorSavedMeanwhile) {
    if (GetParam() != Kind::postgres) {
        GTEST_SKIP() << "the erasing is held off where it can be seen, in the server's locks";
    }
    struct Case {
        const char* name;
        std::vector<std::string> erasing;
        const char* erased;  // what it prints
        const char* left;    // the list afterwards
        const char* told;    // on its standard error, when given
    };
    const Case cases[] = {
        {"expire",
         {"expire", "--unseen-days", "365"},
         "Wren, 192.0.2.18\n",
         "Robin, 203.0.113.9\r\nSparrow, 192.0.2.17\r\nUnseen, 198.51.100.1\r\n",
         "2 pairs that the history has never seen are kept"},
        {"forget",
         {"forget", "--alias", "Sparrow"},
         "Sparrow, 192.0.2.17\n",
         "Robin, 203.0.113.9\r\nUnseen, 198.51.100.1\r\nWren, 192.0.2.18\r\n",
         nullptr},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string tag = std::to_string(++index);
        list_ = folder_.file("list" + tag + ".txt");
        ASSERT_EQ(merge("alpha",
                        {folder_.write("old" + tag + ".log",
                                       "[10:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n"
                                       "[10:00:00] Server: (Wren connected from 192.0.2.18)\r\n")},
                        {"--date", "2020-01-01"})
                      .status,
                  0);
        const std::string fresh = folder_.write(
            "fresh" + tag + ".log", "[10:00:00] Server: (Sparrow connected from 192.0.2.17)\r\n");
        ASSERT_EQ(merge("beta", {fresh}).status, 0);
        const std::string before = contents(list_) + "Unseen, 198.51.100.1\r\n";
        folder_.write("list" + tag + ".txt", before);
        std::string problem;
        const auto recording = history::openhistory({true, uri_}, history::Access::write,
                                                    std::chrono::seconds(5), list_, problem);
        ASSERT_NE(recording, nullptr) << problem;
        ASSERT_TRUE(recording->begin() && recording->lockplayers(false)) << recording->problem();
        PGconn* watching = PQconnectdb(uri_.c_str());
        std::vector<std::string> words = each.erasing;
        words.insert(words.begin() + 1, {"--list", list_});
        const pid_t erasing = start(folder_, with(words), "erase" + tag);
        ASSERT_TRUE(waitfor(watching, 1, erasing));
        PQfinish(watching);
        // The editor writes a new file and puts it in the list's place.
        std::filesystem::rename(folder_.write("saved" + tag, "Robin, 203.0.113.9\r\n" + before),
                                list_);
        recording->commit();
        const Result erased = finish(folder_, erasing, "erase" + tag);
        EXPECT_EQ(erased.status, 0) << erased.err;
        EXPECT_EQ(erased.out, each.erased);
        EXPECT_EQ(contents(list_), each.left);
        if (each.told != nullptr) {
            EXPECT_NE(erased.err.find(each.told), std::string::npos) << erased.err;
        }
    }
}

TEST_P(History, AForgetOnAnotherMachineWaitsForAWatchRecordingAndErasesWhatItRecords) {
    if (GetParam() != Kind::postgres) {
        GTEST_SKIP() << "one SQLite file lets one change write at a time";
    }
    const std::string log = folder_.file("server.log");
    Server server(log, true);
    server.write(dated("Sparrow", "192.0.2.17", "03") + dated("Wren", "198.51.100.4", "04"));
    ASSERT_EQ(merge("beta", {folder_.write("beta.log", dated("Crow", "203.0.113.6", "01"))}).status,
              0);
    ServerRowHold holder(uri_, "alpha");
    ASSERT_TRUE(holder.holding()) << holder.problem();
    Watcher watcher(with({"--list", list_, "--server", "alpha", log}));
    // It records what the log holds as it starts, and stops there.
    ASSERT_TRUE(holder.waitfor(1, watcher.pid()));
    const pid_t forgetting =
        start(folder_, with({"forget", "--list", folder_.file("other.txt"), "--alias", "Sparrow"}),
              "forget");
    ASSERT_TRUE(holder.waitfor(2, forgetting));
    holder.release();
    const Result forgot = finish(folder_, forgetting, "forget");
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    EXPECT_EQ(forgot.out, "Sparrow, 192.0.2.17\n");
    server.write(dated("Sparrow", "192.0.2.17", "05"));
    EXPECT_EQ(watcher.line(), "Sparrow, 192.0.2.17");
    EXPECT_EQ(watcher.stop(SIGTERM), 0);
    EXPECT_EQ(rows(),
              "Wren\t198.51.100.4\talpha\t2026-12-19 21:04:00\t2026-12-19 21:04:00\t1\n"
              "Crow\t203.0.113.6\tbeta\t2026-12-19 21:01:00\t2026-12-19 21:01:00\t1\n");
}

TEST_P(History, AWatchRecordsEachFileTheLogsNameHoldsAsALogOfItsOwn) {
    const std::string log = folder_.file("server.log");
    // What a merge recorded of the log before the watch began is not recorded again.
    folder_.write("server.log", dated("Ann", "10.0.0.1", "01"));
    ASSERT_EQ(merge("alpha", {log}).status, 0);
    std::optional<Server> server(std::in_place, log, true);
    Watcher watcher(with({"--list", list_, "--server", "alpha", "--from-start", log}));
    ASSERT_TRUE(watcher.toldof("following the log from its start"));
    EXPECT_EQ(watcher.line(), "Ann, 10.0.0.1");
    server->write(dated("Ann", "10.0.0.1", "02"));
    EXPECT_EQ(watcher.line(), "Ann, 10.0.0.1");
    // A rotation by rename, the server writing on to the old file until it opens the new one.
    std::filesystem::rename(log, folder_.file("server.log.1"));
    server->write(dated("Bob", "10.0.0.2", "03"));
    server.emplace(log);
    server->write(dated("Cy", "10.0.0.3", "04"));
    EXPECT_EQ(watcher.line(), "Bob, 10.0.0.2");
    EXPECT_EQ(watcher.line(), "Cy, 10.0.0.3");
    // A copytruncate: the server writes on at its offset, after a hole of NUL bytes. A line it
    // writes between the copy and the cut is in the log the watch read, not in the copy.
    std::filesystem::copy_file(log, folder_.file("server.log.2"));
    server->write(dated("Cat", "10.0.0.6", "04"));
    EXPECT_EQ(watcher.line(), "Cat, 10.0.0.6");
    std::filesystem::resize_file(log, 0);
    ASSERT_TRUE(watcher.toldof("the log was cut short"));
    server->write(dated("Dee", "10.0.0.4", "05"));
    EXPECT_EQ(watcher.line(), "Dee, 10.0.0.4");
    // Deleted and made again.
    std::filesystem::remove(log);
    ASSERT_TRUE(watcher.toldof("the log is gone"));
    server.emplace(log, true);
    server->write(dated("Eve", "10.0.0.5", "06"));
    EXPECT_EQ(watcher.line(), "Eve, 10.0.0.5");
    EXPECT_EQ(watcher.stop(SIGTERM), 0);

    EXPECT_EQ(rows(),
              "Eve\t10.0.0.5\talpha\t2026-12-19 21:06:00\t2026-12-19 21:06:00\t1\n"
              "Dee\t10.0.0.4\talpha\t2026-12-19 21:05:00\t2026-12-19 21:05:00\t1\n"
              "Cat\t10.0.0.6\talpha\t2026-12-19 21:04:00\t2026-12-19 21:04:00\t1\n"
              "Cy\t10.0.0.3\talpha\t2026-12-19 21:04:00\t2026-12-19 21:04:00\t1\n"
              "Bob\t10.0.0.2\talpha\t2026-12-19 21:03:00\t2026-12-19 21:03:00\t1\n"
              "Ann\t10.0.0.1\talpha\t2026-12-19 21:01:00\t2026-12-19 21:02:00\t2\n");
    // The nightly merges of the rotated logs, and of the log as it stands, add nothing.
    for (const auto& [name, lines] : {std::pair{"server.log.1", 3}, std::pair{"server.log.2", 1},
                                      std::pair{"server.log", 1}}) {
        const Result merged = merge("alpha", {folder_.file(name)});
        EXPECT_NE(merged.out.find("0 connect lines of alpha recorded, " + std::to_string(lines) +
                                  " recorded before"),
                  std::string::npos)
            << name << ": " << merged.out;
    }
}

TEST_P(History, AWatchWhoseHistoryCannotBeReachedGoesOnAndLeavesTheLogToAMerge) {
    const std::string log = folder_.write("server.log", dated("Ann", "10.0.0.1", "01"));
    const std::string unreachable =
        GetParam() == Kind::postgres
            ? "postgresql://logutil@/postgres?host=" + folder_.file("nosocket")
            : folder_.file("nofolder/history");
    Server server(log, true);
    Watcher watcher({"--list", list_, "--server", "alpha", "--history", unreachable, log});
    ASSERT_TRUE(watcher.toldof("cannot open the history; tried again in a minute"));
    ASSERT_TRUE(watcher.toldof("following the log from its end"));
    server.write(dated("Bob", "10.0.0.2", "02"));
    EXPECT_EQ(watcher.line(), "Bob, 10.0.0.2");
    EXPECT_EQ(watcher.stop(SIGTERM), 3);
    EXPECT_TRUE(watcher.toldof("a merge --server of the log records what the watch could not"));
    const Result merged = merge("alpha", {log});
    EXPECT_NE(merged.out.find("2 connect lines of alpha recorded, 0 recorded before"),
              std::string::npos)
        << merged.out;
}

TEST(HistoryUsage, RefusesOptionsThatDoNotGoTogether) {
    TempDir folder;
    const std::string list = folder.file("iplist.txt");
    const std::string log = folder.write("server.log", "");
    const std::vector<std::vector<std::string>> refused = {
        {"merge", "--list", list, "--date", "2026-01-01", log},
        {"merge", "--list", list, "--server", "alpha", "--date", "2026-02-30", log},
        {"merge", "--list", list, "--server", "", log},
        {"merge", "--list", list, "--since", "2026-01-01", log},
        {"history", "--list", list},
        {"history", "--alias", "x"},
        {"forget", "--list", list, "--alias", "x", "--ip", "10.0.0.1"},
        {"expire", "--list", list, "--unseen-days", "-1"},
    };
    for (const auto& words : refused) {
        SCOPED_TRACE(words[0] + " " + words.back());
        EXPECT_EQ(run(folder, words).status, 2);
    }
    EXPECT_FALSE(std::filesystem::exists(list + ".history"));
}

TEST(HistorySecrets, RefusesAPasswordInTheURIAndNeverShowsIt) {
    TempDir folder;
    const std::string list = folder.write("iplist.txt", "Wren, 10.0.0.1\r\n");
    const std::string log =
        folder.write("server.log", "[21:00:00] Server: (Sparrow connected from 10.1.2.3)\r\n");
    for (const std::string uri : {"postgresql://logutil:Hunter2Secret@db.example/history",
                                  "postgres://logutil@db.example/history?password=Hunter2Secret"}) {
        SCOPED_TRACE(uri);
        const Result merged =
            run(folder, {"merge", "--list", list, "--server", "alpha", "--history", uri, log});
        EXPECT_EQ(merged.status, 2);
        EXPECT_NE(merged.err.find("~/.pgpass"), std::string::npos) << merged.err;
        EXPECT_EQ(merged.err.find("Hunter2Secret"), std::string::npos) << merged.err;
        EXPECT_EQ(merged.out.find("Hunter2Secret"), std::string::npos) << merged.out;
    }
    EXPECT_EQ(contents(list), "Wren, 10.0.0.1\r\n");
}

TEST(HistoryFiles, ABigHistoryFindsAnAliasPartAsTheWholeHistoryHoldsIt) {
    // A history of some megabytes is read in ranges of aliases at once: aliases of every kind
    // of first byte, one byte long, holding the part at their start, their end or whole.
    TempDir folder;
    const std::string list = folder.file("iplist.txt");
    const std::string starts[] = {"",     "\x01", " ",    "(",        "D",    "Mo",
                                  "[DM]", "a",     "\x7f", "\xc3\xa9", "\xff", "\xff\xff"};
    for (const char* server : {"alpha", "beta"}) {
        // Each server's log its own, by its first line.
        std::string text = "[2025-01-01 00:00] Server: " + std::string(server) + "\r\n";
        for (int i = 0; i < 80000; ++i) {
            const std::string& start = starts[i % std::size(starts)];
            std::string alias = start + (i % 7 == 0 ? "Mo" : "") + std::to_string(i);
            if (i % 1000 == 0) {
                alias = i % 2000 == 0 ? "Mo" : "M";
            }
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[2025-0%d-1%d %02d:00] (", 1 + i % 9, i % 10,
                          i % 24);
            text += stamp + alias + " connected from 10." + std::to_string(i % 200) + ".0." +
                    std::to_string(i % 250) + ")\r\n";
        }
        const std::string log = folder.write(std::string(server) + ".log", text);
        ASSERT_EQ(run(folder, {"merge", "--list", list, "--server", server, log}).status, 0);
    }
    ASSERT_GE(std::filesystem::file_size(list + ".history"), 4u << 20);
    const std::string whole =
        run(folder, {"history", "--list", list, "--subnet", "0.0.0.0/0", "--format", "tsv"}).out;
    const struct {
        std::vector<std::string> options;
        std::string server;
        std::string since;
    } cases[] = {{{}, "", ""},
                 {{"--server", "beta"}, "beta", ""},
                 {{"--since", "2025-06-15"}, "", "2025-06-15"}};
    for (const auto& c : cases) {
        std::vector<std::string> words{"history", "--list", list, "--alias", "Mo", "--format",
                                       "tsv"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const Result found = run(folder, words);
        ASSERT_EQ(found.status, 0) << found.err;
        std::string expected;
        std::istringstream lines(whole);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) {
                fields.push_back(cell);
            }
            ASSERT_EQ(fields.size(), 6u) << line;
            if (fields[0].find("Mo") != std::string::npos &&
                (c.server.empty() || fields[2] == c.server) &&
                (c.since.empty() || fields[4] >= c.since)) {
                expected += line + "\n";
            }
        }
        EXPECT_GT(expected.size(), 1000u);
        EXPECT_EQ(found.out, expected);
    }
}

TEST(HistoryFiles, AHistoryThatRefusesTheRowsLeavesTheListAsItWasAndTheLogUnrecorded) {
    // A few rows, and enough that they are loaded as into a history of none yet, its address
    // index made after them.
    for (const int players : {3, 5000}) {
        SCOPED_TRACE(players);
        TempDir folder;
        const std::string list = folder.write("iplist.txt", "Sparrow, 192.0.2.17\r\n");
        const std::string first = folder.write("first.log", "[09:00:00] map q2dm1\r\n");
        ASSERT_EQ(run(folder, {"merge", "--list", list, "--server", "alpha", first}).status, 0);
        std::string text;
        for (int i = 0; i < players; ++i) {
            text += "[11:00:00] Server: (Crow" + std::to_string(i) + " connected from 10.0." +
                    std::to_string(i / 250) + "." + std::to_string(i % 250) + ")\r\n";
        }
        const std::string log = folder.write("second.log", text);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((list + ".history").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON sightings BEGIN"
                               " SELECT RAISE(ABORT, 'refused by the operator'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        Result merged = run(folder, {"merge", "--list", list, "--server", "alpha", log});
        EXPECT_EQ(merged.status, 3);
        EXPECT_NE(merged.err.find("cannot record the logs"), std::string::npos) << merged.err;
        EXPECT_NE(merged.err.find("refused by the operator"), std::string::npos) << merged.err;
        EXPECT_EQ(contents(list), "Sparrow, 192.0.2.17\r\n");
        ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Nothing of the log was kept: the next merge records all of it.
        merged = run(folder, {"merge", "--list", list, "--server", "alpha", log});
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_NE(merged.out.find(std::to_string(players) + " connect lines of alpha recorded, 0 "
                                                            "recorded before"),
                  std::string::npos)
            << merged.out;
        // The address index is whole again.
        const Result found =
            run(folder, {"history", "--list", list, "--ip", "10.0.0.1", "--format", "tsv"});
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out.rfind("Crow1\t10.0.0.1\talpha\t", 0), 0u) << found.out;
    }
}

TEST(HistoryFiles, ErasedPlayerLeavesNoByteInTheFiles) {
    // Enough rows to fill many pages, the forgotten player among them; the larger history is
    // loaded whole into the new file, its address index made after its rows.
    for (const int players : {3000, 6000}) {
        SCOPED_TRACE(players);
        TempDir folder;
        const std::string list = folder.file("iplist.txt");
        std::string text;
        for (int i = 0; i < players; ++i) {
            text += "[10:00:00] Server: (Player" + std::to_string(i) + " connected from 10.0." +
                    std::to_string(i / 250) + "." + std::to_string(i % 250) + ")\r\n";
            if (i % 500 == 0) {
                text += "[10:00:00] Server: (Zebediah Quux connected from 203.0.113.99)\r\n";
            }
        }
        const std::string log = folder.write("server.log", text);
        ASSERT_EQ(run(folder, {"merge", "--list", list, "--server", "alpha", log}).status, 0);
        EXPECT_NE(contents(list + ".history")
                      .find("CREATE INDEX sightingsbyaddress ON sightings(address)"),
                  std::string::npos);
        const Result found =
            run(folder, {"history", "--list", list, "--ip", "10.0.11.", "--format", "tsv"});
        EXPECT_EQ(found.status, 0);
        EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 250);
        ASSERT_EQ(run(folder, {"forget", "--list", list, "--alias", "Zebediah Quux"}).status, 0);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("iplist.txt")) {
                continue;
            }
            const std::string bytes = contents(entry.path().string());
            EXPECT_EQ(bytes.find("Zebediah"), std::string::npos) << name;
            EXPECT_EQ(bytes.find("203.0.113.99"), std::string::npos) << name;
        }
        // The history files have the list's rights.
        struct stat history {};
        struct stat listfile {};
        ASSERT_EQ(::stat((list + ".history").c_str(), &history), 0);
        ASSERT_EQ(::stat(list.c_str(), &listfile), 0);
        EXPECT_EQ(history.st_mode & 0777, listfile.st_mode & 0777);
    }
}

}  // namespace
}  // namespace logutil

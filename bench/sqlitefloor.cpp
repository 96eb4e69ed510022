// What SQLite itself costs for the player history's work, with no program of ours around it: the
// rows a log gives written into a new history of the same tables, the same rows added to a big
// history, and a big history read straight through for an alias part on a connection a job.
// The floor that merge --server and history --alias are set against.

#include "sqlitefloor.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "files/inputfile.hpp"
#include "history/logrecording.hpp"
#include "history/sqlitestore.hpp"
#include "measure.hpp"
#include "runtime/parallel.hpp"

namespace logutil::bench {

namespace {

bool fail(const std::string& what) {
    std::fprintf(stderr, "logutil_bench: %s\n", what.c_str());
    return false;
}

bool exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail(sql + ": " + sqlite3_errmsg(db));
    }
    return true;
}

// The tables of a history, as the program makes them, with the address index made after the rows.
constexpr const char* tables =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE servers(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);"
    "INSERT INTO servers(id, name) VALUES (1, 'bench');"
    "CREATE TABLE sightings(alias BLOB NOT NULL, address BLOB NOT NULL, server INTEGER NOT NULL,"
    " firstseen INTEGER NOT NULL, lastseen INTEGER NOT NULL, times INTEGER NOT NULL,"
    " PRIMARY KEY(alias, address, server)) WITHOUT ROWID;"
    "CREATE TABLE logs(key BLOB NOT NULL, length INTEGER NOT NULL, tail BLOB NOT NULL,"
    " PRIMARY KEY(key, length, tail)) WITHOUT ROWID;"
    "CREATE TABLE forgotten(hash BLOB PRIMARY KEY) WITHOUT ROWID;";

// The rows the log gives a history that has never seen it, in the order they are written.
bool sightingsof(const std::string& log, const std::string& scratch,
                 std::vector<history::Sighting>& sightings) {
    ::unlink(scratch.c_str());
    std::string problem;
    auto store = history::opensqlite(scratch, history::Access::write, 0600, -1,
                                     std::chrono::seconds(10), problem);
    InputFile file;
    if (store == nullptr || !file.open(log, Input::log)) {
        return fail("cannot open the log or a scratch history: " + problem);
    }
    history::LogReading reading;
    history::LogClock clock;
    clock.modified = history::localnow();
    const bool read = store->begin() && history::readlog(*store, file, clock, {defaultjobs()},
                                                          nullptr, reading, problem);
    store.reset();
    ::unlink(scratch.c_str());
    ::unlink((scratch + "-wal").c_str());
    ::unlink((scratch + "-shm").c_str());
    sightings = std::move(reading.sightings);
    return read || fail("cannot read the log: " + problem);
}

// Many rows a statement, as SQLite takes them fastest: a statement's start costs as much as a few
// rows. upsert follows the rows, or is empty.
bool writerows(sqlite3* db, const std::string& upsert, const std::vector<history::Sighting>& rows) {
    const auto statementof = [&](std::size_t count) {
        std::string sql =
            "INSERT INTO sightings(alias, address, server, firstseen, lastseen, times) VALUES ";
        for (std::size_t k = 0; k < count; ++k) {
            sql += k == 0 ? "(?, ?, 1, ?, ?, ?)" : ", (?, ?, 1, ?, ?, ?)";
        }
        sqlite3_stmt* statement = nullptr;
        sql += upsert;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            fail(sqlite3_errmsg(db));
        }
        return statement;
    };
    constexpr std::size_t batch = 64;
    sqlite3_stmt* many = statementof(batch);
    sqlite3_stmt* one = statementof(1);
    bool ok = many != nullptr && one != nullptr;
    for (std::size_t first = 0; ok && first < rows.size();) {
        const std::size_t count = rows.size() - first >= batch ? batch : 1;
        sqlite3_stmt* statement = count == batch ? many : one;
        for (std::size_t k = 0; k < count; ++k) {
            const history::Sighting& row = rows[first + k];
            const int at = static_cast<int>(5 * k);
            sqlite3_bind_blob(statement, at + 1, row.alias.data(),
                              static_cast<int>(row.alias.size()), SQLITE_STATIC);
            sqlite3_bind_blob(statement, at + 2, row.address.data(),
                              static_cast<int>(row.address.size()), SQLITE_STATIC);
            sqlite3_bind_int64(statement, at + 3, row.first);
            sqlite3_bind_int64(statement, at + 4, row.last);
            sqlite3_bind_int64(statement, at + 5, row.times);
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            ok = fail(sqlite3_errmsg(db));
        }
        sqlite3_reset(statement);
        first += count;
    }
    sqlite3_finalize(many);
    sqlite3_finalize(one);
    return ok;
}

sqlite3* open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        fail("cannot open " + path);
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// The rows into a new file: with the write-ahead log and the commit the program keeps (safe),
// or with neither journal nor flush (bare, what no history may do, the least SQLite can take).
bool insertnew(const std::string& path, const std::vector<history::Sighting>& rows, bool safe) {
    ::unlink(path.c_str());
    sqlite3* db = open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const std::string settings =
        std::string(safe ? "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                         : "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;") +
        "PRAGMA cache_size = -262144; PRAGMA threads = " + std::to_string(defaultjobs());
    const bool ok =
        db != nullptr && exec(db, settings) && exec(db, "BEGIN") && exec(db, tables) &&
        writerows(db, "", rows) &&
        exec(db, "CREATE INDEX sightingsbyaddress ON sightings(address)") && exec(db, "COMMIT");
    sqlite3_close_v2(db);
    return ok;
}

// The rows added to the rows of a big history, which most of them are in already.
bool addtobig(const std::string& path, const std::vector<history::Sighting>& rows) {
    sqlite3* db = open(path, SQLITE_OPEN_READWRITE);
    const bool ok =
        db != nullptr &&
        exec(db, "PRAGMA synchronous = NORMAL; PRAGMA cache_size = -262144;"
                 " PRAGMA mmap_size = 4294967296") &&
        exec(db, "BEGIN IMMEDIATE") &&
        writerows(db,
                  " ON CONFLICT DO UPDATE SET firstseen = min(firstseen, excluded.firstseen),"
                  " lastseen = max(lastseen, excluded.lastseen), times = times + excluded.times",
                  rows) &&
        exec(db, "COMMIT");
    sqlite3_close_v2(db);
    return ok;
}

// Every row whose alias holds part, on a connection a job, each reading ranges of aliases of
// the history mapped into memory; gives how many.
bool scan(const std::string& path, const std::string& part, std::int64_t& found) {
    const unsigned jobs = defaultjobs();
    constexpr std::size_t ranges = 4096;
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> ok{true};
    const std::string select =
        "SELECT alias, address, server, firstseen, lastseen, times FROM sightings"
        " WHERE instr(alias, ?3) > 0 AND alias >= ?1";
    const std::string bounded = select + " AND alias < ?2";
    const auto start = [](std::size_t k) {
        return k == 0 ? std::string()
                      : std::string{static_cast<char>(k >> 4), static_cast<char>((k & 15) << 4)};
    };
    runparallel(jobs, jobs, [&](std::size_t) {
        sqlite3* db = open(path, SQLITE_OPEN_READONLY);
        sqlite3_stmt* inrange = nullptr;
        sqlite3_stmt* tolast = nullptr;
        if (db != nullptr) {
            // Readers that start at once on a history in the write-ahead log may find another
            // one setting up its shared index, and wait for it.
            sqlite3_busy_timeout(db, 10000);
        }
        if (db == nullptr || !exec(db, "PRAGMA mmap_size = 4294967296") ||
            sqlite3_prepare_v2(db, bounded.c_str(), -1, &inrange, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, select.c_str(), -1, &tolast, nullptr) != SQLITE_OK ||
            !exec(db, "BEGIN")) {
            ok = fail(db != nullptr ? sqlite3_errmsg(db) : "cannot open " + path);
            sqlite3_finalize(inrange);
            sqlite3_close_v2(db);
            return;
        }
        std::int64_t count = 0;
        for (std::size_t k; (k = next.fetch_add(1)) < ranges;) {
            sqlite3_stmt* statement = k + 1 < ranges ? inrange : tolast;
            const std::string from = start(k);
            const std::string to = start(k + 1);
            sqlite3_bind_blob(statement, 1, from.data(), static_cast<int>(from.size()),
                              SQLITE_STATIC);
            if (statement == inrange) {
                sqlite3_bind_blob(statement, 2, to.data(), static_cast<int>(to.size()),
                                  SQLITE_STATIC);
            }
            sqlite3_bind_blob(statement, 3, part.data(), static_cast<int>(part.size()),
                              SQLITE_STATIC);
            int result;
            while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
                // Each column read where SQLite holds it, nothing copied.
                for (int column = 0; column < 6; ++column) {
                    sqlite3_column_blob(statement, column);
                }
                ++count;
            }
            if (result != SQLITE_DONE) {
                ok = fail(sqlite3_errmsg(db));
            }
            sqlite3_reset(statement);
        }
        total += count;
        sqlite3_finalize(inrange);
        sqlite3_finalize(tolast);
        exec(db, "COMMIT");
        sqlite3_close_v2(db);
    });
    found = total;
    return ok || fail("cannot read " + path);
}

void report(const char* name, const Measured& m, std::size_t count) {
    std::printf("result %s %.6f %ld %zu\n", name, m.seconds, m.peakkb, count);
}

}  // namespace

bool runsqlitefloor(const std::string& log, const std::string& big, const std::string& copy,
                    const std::string& part) {
    std::vector<history::Sighting> rows;
    if (!sightingsof(log, copy + ".scratch", rows)) {
        return false;
    }
    const std::string fresh = copy + ".new";
    bool ok = true;
    Measured m = measure([&] { ok = insertnew(fresh, rows, true); });
    if (!ok) {
        return false;
    }
    report("sqliteinsert", m, rows.size());
    m = measure([&] { ok = insertnew(fresh, rows, false); });
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-wal").c_str());
    ::unlink((fresh + "-shm").c_str());
    if (!ok) {
        return false;
    }
    report("sqliteinsertbare", m, rows.size());
    m = measure([&] { ok = addtobig(copy, rows); });
    if (!ok) {
        return false;
    }
    report("sqliteupdate", m, rows.size());
    std::int64_t found = 0;
    m = measure([&] { ok = scan(big, part, found); });
    if (!ok) {
        return false;
    }
    report("sqlitescan", m, static_cast<std::size_t>(found));
    return true;
}

}  // namespace logutil::bench

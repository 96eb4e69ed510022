#include "history/sqlitestore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <tuple>

#include "runtime/parallel.hpp"

namespace logutil::history {

namespace {

// A prepared statement, reset for its next use when it goes.
class Statement {
public:
    // A failure is kept as a null statement and shown by ok(); the reason stays on the database
    // handle, where failed() reads it.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    // Frees the statement for good, and does nothing for a null one. A statement used several
    // times in a loop needs reset() between the rounds.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }

    // Texts are bound as blobs: the history keeps the bytes as read, compared byte by byte.
    void bind(int at, std::string_view bytes) {
        static const char none = 0;
        sqlite3_bind_blob64(statement_, at, bytes.empty() ? &none : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT);
    }
    // The same, of bytes that stay as they are until the statement is reset.
    void bindkept(int at, std::string_view bytes) {
        static const char none = 0;
        sqlite3_bind_blob64(statement_, at, bytes.empty() ? &none : bytes.data(), bytes.size(),
                            SQLITE_STATIC);
    }
    void bind(int at, std::int64_t value) { sqlite3_bind_int64(statement_, at, value); }
    void bind(int at, const Digest& digest) {
        sqlite3_bind_blob(statement_, at, digest.data(), static_cast<int>(digest.size()),
                          SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(statement_); }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    // Reset for its next use with the same bindings, each of which may be bound again.
    void rewind() { sqlite3_reset(statement_); }

    // SQLite gives a null pointer for an empty blob as well as for NULL, so both become an empty
    // string. The bytes are copied, as the pointer ends with the next step.
    std::string text(int column) {
        const void* bytes = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    }
    std::int64_t number(int column) { return sqlite3_column_int64(statement_, column); }
    // Only a blob of exactly the digest's size is copied; NULL or another length leaves zeros.
    Digest digest(int column) {
        Digest digest{};
        const void* bytes = sqlite3_column_blob(statement_, column);
        if (bytes != nullptr &&
            sqlite3_column_bytes(statement_, column) == static_cast<int>(digest.size())) {
            std::memcpy(digest.data(), bytes, digest.size());
        }
        return digest;
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

constexpr const char* addressindex = "CREATE INDEX sightingsbyaddress ON sightings(address)";

constexpr const char* schema =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE servers(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);"
    "CREATE TABLE sightings(alias BLOB NOT NULL, address BLOB NOT NULL, server INTEGER NOT NULL,"
    " firstseen INTEGER NOT NULL, lastseen INTEGER NOT NULL, times INTEGER NOT NULL,"
    " PRIMARY KEY(alias, address, server)) WITHOUT ROWID;"
    "CREATE INDEX sightingsbyaddress ON sightings(address);"  // as addressindex makes it
    "CREATE TABLE logs(key BLOB NOT NULL, length INTEGER NOT NULL, tail BLOB NOT NULL,"
    " PRIMARY KEY(key, length, tail)) WITHOUT ROWID;"
    "CREATE TABLE forgotten(hash BLOB PRIMARY KEY) WITHOUT ROWID;";

// The smallest text greater than every text that begins with prefix, or nothing when there is
// none (a prefix of bytes 255 alone).
std::optional<std::string> pastprefix(std::string prefix) {
    // "ab" becomes "ac". For "a" followed by a byte 255, that byte is dropped and "b" is returned.
    // An empty prefix falls straight through to nothing.
    while (!prefix.empty()) {
        auto& last = reinterpret_cast<unsigned char&>(prefix.back());
        if (last != 255) {
            ++last;
            return prefix;
        }
        prefix.pop_back();
    }
    return std::nullopt;
}

// A history of this many pages or more is read in ranges of aliases at once, as many as there
// are: the first byte of an alias and the high four bits of its second choose its range.
constexpr std::int64_t parallelpages = 1024;
constexpr std::size_t aliasranges = 4096;

// The smallest alias of range k (from 1 on; range 0 begins with the empty alias).
std::string rangestart(std::size_t k) {
    return std::string{static_cast<char>(k >> 4), static_cast<char>((k & 15) << 4)};
}

// How many rows make a load into an empty history worth making its address index afterwards.
constexpr std::size_t bulkrows = 4096;

class SqliteStore : public Store {
public:
    explicit SqliteStore(sqlite3* db) : db_(db) {}
    // A change begun and not committed is undone before the handle closes, so a caller may simply
    // drop the store after a failure.
    ~SqliteStore() override {
        if (intransaction_) {
            rollback();
        }
        sqlite3_close_v2(db_);
    }

    bool exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return failed();
        }
        return true;
    }

    // Two merges that start on a new file at once both switch it to the write-ahead log, and SQLite
    // refuses the second switch at once rather than through its busy wait: it is tried again, for
    // as long as a change may wait its turn.
    bool walmode(std::chrono::milliseconds wait) {
        // A steady clock, so that setting the system time neither stretches nor cuts the wait. The
        // first try comes before the deadline is looked at, so even a wait of 0 tries once.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const int status =
                sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (status == SQLITE_OK) {
                return true;
            }
            // Extended result codes are on, and they keep the basic code in the low byte: 261, a
            // busy code for recovery, gives 261 & 255 = 5, which is SQLITE_BUSY. Any other error
            // ends the loop at once.
            if ((status & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
                return failed();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Call it right after the failing call, as the next call on the handle may replace the
    // message. It returns false in every case, for use in a return.
    bool failed() {
        problem_ = sqlite3_errmsg(db_);
        return false;
    }

    // Creates the tables of a new file, checks the version of an old one.
    bool prepare(Access access, std::chrono::milliseconds wait) {
        if (access == Access::write) {
            // The write-ahead log lets the window read while a merge writes; it stays with the
            // file once set.
            if (!walmode(wait) || !begin()) {
                return false;
            }
        } else if (!exec("BEGIN")) {
            return false;
        }
        // The count, the making of the tables and the version check share one transaction. With
        // write access it holds the write lock, so a second program finds either no tables or all
        // of them.
        std::int64_t tables = 0;
        {
            Statement count(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'meta'");
            if (!count.ok() || count.step() != SQLITE_ROW) {
                return failed();
            }
            tables = count.number(0);
        }
        if (tables == 0) {
            if (access == Access::read) {
                // The rollback comes first and leaves problem_ alone. notables is the same text
                // the PostgreSQL store gives for a database without a history.
                rollback();
                problem_ = notables;
                return false;
            }
            Digest key{};
            if (!randomkey(key)) {
                problem_ = "the system gave no random key";
                return false;
            }
            if (!exec(schema)) {
                return false;
            }
            // Version and key go in with the tables in the same transaction, so a file that has a
            // meta table also has both rows.
            Statement meta(db_,
                           "INSERT INTO meta(name, value) VALUES ('version', ?1), ('key', ?2)");
            meta.bind(1, std::int64_t{schemaversion});
            meta.bind(2, key);
            if (meta.step() != SQLITE_DONE) {
                return failed();
            }
        } else {
            Statement version(db_, "SELECT value FROM meta WHERE name = 'version'");
            if (!version.ok() || version.step() != SQLITE_ROW) {
                return failed();
            }
            // Any other version is refused, older or newer, before anything is changed in the
            // tables. The transaction still open is ended when opensqlite drops the store.
            if (version.number(0) != schemaversion) {
                problem_ = "it is a history of version " + std::to_string(version.number(0)) +
                           ", which this program does not know";
                return false;
            }
        }
        // commit() also clears intransaction_. A reader's plain BEGIN never set it, so the bare
        // statement is enough there.
        return access == Access::write ? commit() : exec("COMMIT");
    }

    bool begin() override {
        // Taken at once, so that what a change reads before it writes (the states of a log) no
        // other change can write in between.
        if (!exec("BEGIN IMMEDIATE")) {
            return false;
        }
        intransaction_ = true;
        return true;
    }
    bool commit() override {
        // Every change is counted, so that readers on several connections at once can tell
        // whether they all read the history as it stood at one time.
        if (!exec("INSERT INTO meta(name, value) VALUES ('changes', 1)"
                  " ON CONFLICT(name) DO UPDATE SET value = value + 1") ||
            !exec("COMMIT")) {
            return false;
        }
        intransaction_ = false;
        return true;
    }
    void rollback() override {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        intransaction_ = false;
    }

    bool lockkey(const Digest&) override { return true; }
    // A change takes the file's write lock as it begins: one change at a time already.
    bool lockplayers(bool) override { return true; }

    bool logstates(const Digest& key, std::vector<LogState>& states) override {
        Statement select(db_, "SELECT length, tail FROM logs WHERE key = ?1 ORDER BY length");
        if (!select.ok()) {
            return failed();
        }
        select.bind(1, key);
        int result;
        // The loop ends on any code but a row, and only SQLITE_DONE means that all were read.
        // After an error, states may hold a part of them.
        while ((result = select.step()) == SQLITE_ROW) {
            states.push_back(LogState{select.number(0), select.digest(1)});
        }
        return result == SQLITE_DONE || failed();
    }

    bool addlogstate(const Digest& key, const LogState& state, bool& added) override {
        Statement insert(db_,
                         "INSERT INTO logs(key, length, tail) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT DO NOTHING");
        if (!insert.ok()) {
            return failed();
        }
        insert.bind(1, key);
        insert.bind(2, state.length);
        insert.bind(3, state.tail);
        if (insert.step() != SQLITE_DONE) {
            return failed();
        }
        // A state already present changes no row, so added is false while the call succeeds. The
        // count is that of the latest change on the handle and has to be read before another one.
        added = sqlite3_changes(db_) == 1;
        return true;
    }

    bool droplogstate(const Digest& key, const LogState& state) override {
        Statement remove(db_, "DELETE FROM logs WHERE key = ?1 AND length = ?2 AND tail = ?3");
        if (!remove.ok()) {
            return failed();
        }
        remove.bind(1, key);
        remove.bind(2, state.length);
        remove.bind(3, state.tail);
        return remove.step() == SQLITE_DONE || failed();
    }

    bool record(std::string_view server, const std::vector<Sighting>& sightings) override {
        Statement name(db_, "INSERT INTO servers(name) VALUES (?1) ON CONFLICT DO NOTHING");
        Statement id(db_, "SELECT id FROM servers WHERE name = ?1");
        if (!name.ok() || !id.ok()) {
            return failed();
        }
        name.bind(1, server);
        id.bind(1, server);
        if (name.step() != SQLITE_DONE || id.step() != SQLITE_ROW) {
            return failed();
        }
        const std::int64_t serverid = id.number(0);
        // No statement may be running while the index is dropped.
        id.rewind();
        // Into a history of no sightings yet, the rows go in by their key alone, and the index
        // of their addresses is made once they are all in: a sort, where adding each to it
        // would be a search in an index that grows.
        bool bulk = false;
        if (sightings.size() >= bulkrows) {
            Statement any(db_, "SELECT 1 FROM sightings LIMIT 1");
            const int found = any.ok() ? any.step() : SQLITE_ERROR;
            if (found != SQLITE_ROW && found != SQLITE_DONE) {
                return failed();
            }
            bulk = found == SQLITE_DONE;
            any.rewind();
        }
        if (bulk && !exec("DROP INDEX sightingsbyaddress")) {
            return false;
        }
        // Many rows a statement, each with its alias, address, server and times.
        const auto upsertof = [&](std::size_t rows) {
            std::string sql =
                "INSERT INTO sightings(alias, address, server, firstseen, lastseen, times) VALUES ";
            for (std::size_t k = 0; k < rows; ++k) {
                const std::string at = std::to_string(5 * k + 1);
                sql += (k == 0 ? "(?" : ", (?") + at + ", ?" + std::to_string(5 * k + 2) +
                       ", ?" + std::to_string(5 * rows + 1) + ", ?" + std::to_string(5 * k + 3) +
                       ", ?" + std::to_string(5 * k + 4) + ", ?" + std::to_string(5 * k + 5) + ")";
            }
            return sql +
                   " ON CONFLICT DO UPDATE SET firstseen = min(firstseen, excluded.firstseen),"
                   " lastseen = max(lastseen, excluded.lastseen),"
                   " times = times + excluded.times";
        };
        constexpr std::size_t batch = 64;
        Statement many(db_, upsertof(batch).c_str());
        Statement one(db_, upsertof(1).c_str());
        if (!many.ok() || !one.ok()) {
            return failed();
        }
        many.bind(static_cast<int>(5 * batch + 1), serverid);
        one.bind(6, serverid);
        for (std::size_t first = 0; first < sightings.size();) {
            const bool whole = sightings.size() - first >= batch;
            Statement& upsert = whole ? many : one;
            const std::size_t count = whole ? batch : 1;
            for (std::size_t k = 0; k < count; ++k) {
                const Sighting& sighting = sightings[first + k];
                const int at = static_cast<int>(5 * k);
                upsert.bindkept(at + 1, sighting.alias);
                upsert.bindkept(at + 2, sighting.address);
                upsert.bind(at + 3, sighting.first);
                upsert.bind(at + 4, sighting.last);
                upsert.bind(at + 5, sighting.times);
            }
            if (upsert.step() != SQLITE_DONE) {
                return failed();
            }
            upsert.rewind();
            first += count;
        }
        // The index's sort runs on helper threads of SQLite's own.
        return !bulk || (exec(("PRAGMA threads = " + std::to_string(defaultjobs())).c_str()) &&
                         exec(addressindex));
    }

    // The key is the one prepare stored when the tables were made; a history without that row
    // counts as a failure.
    bool secret(Digest& key) override {
        Statement select(db_, "SELECT value FROM meta WHERE name = 'key'");
        if (!select.ok() || select.step() != SQLITE_ROW) {
            return failed();
        }
        key = select.digest(0);
        return true;
    }

    bool forgotten(std::vector<Digest>& hashes) override {
        Statement select(db_, "SELECT hash FROM forgotten");
        if (!select.ok()) {
            return failed();
        }
        int result;
        while ((result = select.step()) == SQLITE_ROW) {
            hashes.push_back(select.digest(0));
        }
        return result == SQLITE_DONE || failed();
    }

    bool addforgotten(const Digest& hash) override {
        Statement insert(db_, "INSERT INTO forgotten(hash) VALUES (?1) ON CONFLICT DO NOTHING");
        if (!insert.ok()) {
            return failed();
        }
        insert.bind(1, hash);
        // A hash that is there already also ends in SQLITE_DONE, so adding it again succeeds.
        return insert.step() == SQLITE_DONE || failed();
    }

    bool rows(const Query& query, std::vector<Row>& rows) override {
        // A part of an alias is found nowhere but in the rows, each of which is read: a big
        // history is read in ranges of aliases on several connections at once.
        if (query.by == Query::By::aliaspart && defaultjobs() > 1) {
            std::int64_t pages = 0;
            {
                Statement count(db_, "PRAGMA page_count");
                if (!count.ok() || count.step() != SQLITE_ROW) {
                    return failed();
                }
                pages = count.number(0);
            }
            if (pages >= parallelpages) {
                const Reading read = rowsatonce(query, rows);
                if (read != Reading::changed) {
                    return read == Reading::done;
                }
                // Another program changed the history while it was read: read again, on one
                // connection.
                rows.clear();
            }
        }
        // The servers are few: their names are looked up here, and the rows put in order here,
        // as SQLite would otherwise seek each row found through the address index.
        std::vector<std::string> servers;
        if (!servernames(servers)) {
            return false;
        }
        std::string sql =
            "SELECT alias, address, server, firstseen, lastseen, times FROM sightings";
        std::optional<std::string> upper;
        switch (query.by) {
            case Query::By::aliaspart:
                // Read straight through the table: an alias part is found nowhere but in the
                // rows.
                sql += " NOT INDEXED WHERE instr(alias, ?1) > 0";
                break;
            case Query::By::alias:
                sql += " WHERE alias = ?1";
                break;
            case Query::By::addressprefix:
                sql += " WHERE address >= ?1";
                upper = pastprefix(query.text);
                if (upper) {
                    sql += " AND address < ?2";
                }
                break;
            case Query::By::everything:
                sql += " WHERE 1";
                break;
        }
        if (query.since) {
            sql += " AND lastseen >= ?4";
        }
        Statement select(db_, sql.c_str());
        if (!select.ok()) {
            return failed();
        }
        if (query.by != Query::By::everything) {
            select.bind(1, query.text);
        }
        if (upper) {
            select.bind(2, *upper);
        }
        if (query.since) {
            select.bind(4, *query.since);
        }
        int result;
        while ((result = select.step()) == SQLITE_ROW) {
            const auto id = static_cast<std::size_t>(select.number(2));
            const std::string& server = id < servers.size() ? servers[id] : servers.emplace_back();
            if (query.server && server != *query.server) {
                continue;
            }
            rows.push_back(Row{select.text(0), select.text(1), server, select.number(3),
                               select.number(4), select.number(5)});
        }
        if (result != SQLITE_DONE) {
            return failed();
        }
        inorder(rows);
        return true;
    }

    // The rows of a pair on different servers are joined first and the limit applied after: last
    // seen at 100 and at 300, it passes a since of 200 with 300.
    bool lastseen(std::optional<Moment> since, std::vector<LastSeen>& pairs) override {
        Statement select(db_, since ? "SELECT alias, address, max(lastseen) FROM sightings"
                                      " GROUP BY alias, address HAVING max(lastseen) >= ?1"
                                    : "SELECT alias, address, max(lastseen) FROM sightings"
                                      " GROUP BY alias, address");
        if (!select.ok()) {
            return failed();
        }
        // Bound only when the longer query was chosen, as the other has no placeholder.
        if (since) {
            select.bind(1, *since);
        }
        int result;
        while ((result = select.step()) == SQLITE_ROW) {
            pairs.push_back(LastSeen{select.text(0), select.text(1), select.number(2)});
        }
        return result == SQLITE_DONE || failed();
    }

    bool erase(const std::vector<LastSeen>& pairs, std::int64_t& erased) override {
        Statement remove(db_, "DELETE FROM sightings WHERE alias = ?1 AND address = ?2");
        if (!remove.ok()) {
            return failed();
        }
        erased = 0;
        for (const LastSeen& pair : pairs) {
            remove.bind(1, pair.alias);
            remove.bind(2, pair.address);
            if (remove.step() != SQLITE_DONE) {
                return failed();
            }
            // Added up before the next round, as each delete replaces the count. One pair seen on
            // three servers adds 3.
            erased += sqlite3_changes(db_);
            remove.reset();
        }
        return true;
    }

    // Has to come after the commit, as SQLite makes no checkpoint while this connection has a
    // change open. The truncating kind also waits for other readers and writers, up to the busy
    // timeout, and fails if they stay.
    bool scrub() override {
        // Secure delete has overwritten the erased rows in the pages; the pages as they stood
        // before lie in the write-ahead log until it is copied back and cut to nothing.
        int logframes = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logframes,
                                      &copied) != SQLITE_OK) {
            return failed();
        }
        return true;
    }

private:
    // Newest last sighting first, then by alias, address and server.
    static bool before(const Row& a, const Row& b) {
        if (a.last != b.last) {
            return a.last > b.last;
        }
        return std::tie(a.alias, a.address, a.server) < std::tie(b.alias, b.address, b.server);
    }
    static void inorder(std::vector<Row>& rows) { std::sort(rows.begin(), rows.end(), before); }

    // The name of each server by its id.
    bool servernames(std::vector<std::string>& servers) {
        Statement names(db_, "SELECT id, name FROM servers");
        if (!names.ok()) {
            return failed();
        }
        int result;
        while ((result = names.step()) == SQLITE_ROW) {
            const auto id = static_cast<std::size_t>(names.number(0));
            if (id >= servers.size()) {
                servers.resize(id + 1);
            }
            servers[id] = names.text(1);
        }
        return result == SQLITE_DONE || failed();
    }

    // The count of changes made to the history, as this connection's read sees it.
    static bool changesof(sqlite3* db, std::int64_t& changes) {
        Statement select(db, "SELECT value FROM meta WHERE name = 'changes'");
        if (!select.ok()) {
            return false;
        }
        const int result = select.step();
        changes = result == SQLITE_ROW ? select.number(0) : 0;
        return result == SQLITE_ROW || result == SQLITE_DONE;
    }

    enum class Reading { done, failed, changed };

    // The rows whose alias holds the query's text, read in ranges of aliases on a connection a
    // job, each in a read of its own; changed when the reads did not all see the history as
    // it stood at one time (a change was committed between their starts).
    Reading rowsatonce(const Query& query, std::vector<Row>& rows) {
        const char* path = sqlite3_db_filename(db_, "main");
        if (path == nullptr || *path == '\0' || !exec("BEGIN")) {
            failed();
            return Reading::failed;
        }
        std::vector<std::string> servers;
        std::int64_t changes = 0;
        if (!changesof(db_, changes) || !servernames(servers)) {
            failed();
            exec("ROLLBACK");
            return Reading::failed;
        }
        const unsigned jobs = defaultjobs();
        struct Part {
            std::vector<Row> rows;
            std::vector<Row*> order;  // of the rows
            std::int64_t changes = 0;
            std::string problem;
        };
        std::vector<Part> parts(jobs);
        std::atomic<std::size_t> next{0};
        const std::string since = query.since ? " AND lastseen >= ?4" : "";
        const std::string select =
            "SELECT alias, address, server, firstseen, lastseen, times FROM sightings"
            " WHERE alias >= ?1";
        const std::string middle = select + " AND alias < ?2 AND instr(alias, ?3) > 0" + since;
        const std::string last = select + " AND instr(alias, ?3) > 0" + since;
        runparallel(jobs, jobs, [&](std::size_t job) {
            Part& part = parts[job];
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path, &db,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE,
                                nullptr) != SQLITE_OK) {
                part.problem = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
                sqlite3_close_v2(db);
                return;
            }
            sqlite3_busy_timeout(db, 10000);
            // The pages are read where the system keeps the file, rather than copied into each
            // connection's cache; SQLite maps no more than it was built to allow.
            sqlite3_exec(db, "PRAGMA mmap_size = 1099511627776", nullptr, nullptr, nullptr);
            {
                Statement inrange(db, middle.c_str());
                Statement tolast(db, last.c_str());
                if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
                    !changesof(db, part.changes) || !inrange.ok() || !tolast.ok()) {
                    part.problem = sqlite3_errmsg(db);
                }
                for (std::size_t k; part.problem.empty() && (k = next.fetch_add(1)) < aliasranges;) {
                    Statement& statement = k + 1 < aliasranges ? inrange : tolast;
                    const std::string from = k == 0 ? std::string() : rangestart(k);
                    const std::string to = rangestart(k + 1);
                    statement.bindkept(1, from);
                    if (k + 1 < aliasranges) {
                        statement.bindkept(2, to);
                    }
                    statement.bindkept(3, query.text);
                    if (query.since) {
                        statement.bind(4, *query.since);
                    }
                    int result;
                    while ((result = statement.step()) == SQLITE_ROW) {
                        const auto id = static_cast<std::size_t>(statement.number(2));
                        static const std::string unnamed;
                        const std::string& server = id < servers.size() ? servers[id] : unnamed;
                        if (query.server && server != *query.server) {
                            continue;
                        }
                        part.rows.push_back(Row{statement.text(0), statement.text(1), server,
                                                statement.number(3), statement.number(4),
                                                statement.number(5)});
                    }
                    if (result != SQLITE_DONE) {
                        part.problem = sqlite3_errmsg(db);
                    }
                    statement.rewind();
                }
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
            // What is put in order is where each row stands, not the row.
            part.order.reserve(part.rows.size());
            for (Row& row : part.rows) {
                part.order.push_back(&row);
            }
            std::sort(part.order.begin(), part.order.end(),
                      [](const Row* a, const Row* b) { return before(*a, *b); });
        });
        exec("COMMIT");
        bool same = true;
        for (Part& part : parts) {
            if (!part.problem.empty()) {
                problem_ = part.problem;
                return Reading::failed;
            }
            same = same && part.changes == changes;
        }
        if (!same) {
            return Reading::changed;
        }
        // The order of each part is known: the orders are merged in pairs at once, and the rows
        // then moved to where the whole order puts them, in pieces at once.
        std::vector<std::vector<Row*>> orders;
        for (Part& part : parts) {
            orders.push_back(std::move(part.order));
        }
        while (orders.size() > 1) {
            std::vector<std::vector<Row*>> merged(orders.size() / 2);
            runparallel(merged.size(), jobs, [&](std::size_t k) {
                const std::vector<Row*>& a = orders[2 * k];
                const std::vector<Row*>& b = orders[2 * k + 1];
                merged[k].reserve(a.size() + b.size());
                std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged[k]),
                           [](const Row* x, const Row* y) { return before(*x, *y); });
            });
            if (orders.size() % 2 == 1) {
                merged.push_back(std::move(orders.back()));
            }
            orders = std::move(merged);
        }
        const std::vector<Row*>& order = orders[0];
        rows.resize(order.size());
        constexpr std::size_t piece = 1 << 14;
        runparallel((order.size() + piece - 1) / piece, jobs, [&](std::size_t k) {
            for (std::size_t i = k * piece; i < std::min(order.size(), (k + 1) * piece); ++i) {
                rows[i] = std::move(*order[i]);
            }
        });
        return Reading::done;
    }

    sqlite3* db_;
    bool intransaction_ = false;
};

}  // namespace

// With write access the file is made when there is none, and an existing one keeps its rights and
// owner. Only read and write bits of mode count: 0755 & 0666 gives 0644, less what the umask takes
// away. O_EXCL makes sure that only a file made by this very call gets a new owner or is removed
// again.
std::unique_ptr<Store> opensqlite(const std::string& path, Access access, unsigned mode, int owner,
                                  std::chrono::seconds wait, std::string& problem) {
    if (access == Access::write) {
        // Made here rather than by SQLite, so that it has the list's rights and owner from the
        // first byte; SQLite gives its write-ahead log and index the rights of the file.
        const int made =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
        if (made >= 0) {
            // A negative owner means that none was asked for, and only root may give a file away.
            // The group stays as it is, by the -1.
            if (owner >= 0 && geteuid() == 0 && fchown(made, static_cast<uid_t>(owner), -1) != 0) {
                // Read before close and unlink, either of which may change errno. The new file is
                // removed so that the next run does not take it for an existing one with the wrong
                // owner.
                problem = std::strerror(errno);
                ::close(made);
                ::unlink(path.c_str());
                return nullptr;
            }
            ::close(made);
        } else if (errno != EEXIST) {
            problem = std::strerror(errno);
            return nullptr;
        }
    }
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is left out: a writer's file exists by now, and a reader must not make
    // one.
    const int flags = (access == Access::write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // The handle is null only when SQLite had no memory for it. Otherwise it exists even after
        // a failed open, carries the message and still has to be closed, after the message is
        // copied.
        problem = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        if (sqlite3_errcode(db) == SQLITE_CANTOPEN && access == Access::read) {
            problem = "there is no history";
        }
        sqlite3_close_v2(db);
        return nullptr;
    }
    // From here the store owns the handle and closes it on every return.
    auto store = std::make_unique<SqliteStore>(db);
    // Set before the first statement, so that BEGIN IMMEDIATE in prepare already waits its turn.
    // SQLite takes an int of milliseconds: 5 seconds give 5000, and a very long wait is cut to
    // 1073741824, about twelve days.
    sqlite3_busy_timeout(db,
                         static_cast<int>(std::min<std::int64_t>(wait.count() * 1000, 1 << 30)));
    // A change lost with the power is the change of a merge whose logs are then not recorded
    // either, so the next merge records them: the write-ahead log need not reach the disk at
    // every commit. The cache holds the address index of a big merge.
    if (!store->exec("PRAGMA secure_delete = ON") || !store->exec("PRAGMA synchronous = NORMAL") ||
        !store->exec("PRAGMA cache_size = -65536") ||
        !store->prepare(access, std::chrono::duration_cast<std::chrono::milliseconds>(wait))) {
        // Copied out before the return destroys the store that holds it.
        problem = store->problem();
        return nullptr;
    }
    return store;
}

}  // namespace logutil::history

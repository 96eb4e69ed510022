/*
 * Keeps the history in PostgreSQL over one libpq connection. openpostgres() loads the library,
 * connects, and has prepare() make or check the tables before the store is handed out. A query
 * then runs one way: Parameters collects the values as binary, run() sends them with the SQL, and
 * Result owns the answer and decodes it. Sightings instead go in through a COPY into a temporary
 * table that one statement merges. The methods share the connection and problem_, which failed()
 * fills from the connection's last error. Changes belong between begin() and commit(), as their
 * advisory locks and the temporary rows last only as long as the transaction.
 */
#include "history/postgresstore.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "history/postgreslibrary.hpp"

namespace logutil::history {

namespace {

// The types of the parameters sent, as PostgreSQL numbers them.
constexpr Oid byteatype = 17;
constexpr Oid int8type = 20;

// The parameters of a statement, all sent as binary: texts as their bytes, numbers as eight
// bytes, most significant first.
class Parameters {
public:
    // Chained calls on a temporary Parameters return a reference to it, which is good until the
    // end of the full expression; run() has its answer by then.
    Parameters& bytes(std::string_view value) {
        values_.emplace_back(value);
        types_.push_back(byteatype);
        return *this;
    }
    Parameters& bytes(const Digest& value) {
        return bytes(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    }
    // Goes through unsigned, so that the shifts are defined for negative values too: 258 becomes
    // six zero bytes, then 1 and 2, and -1 becomes eight bytes of 255.
    Parameters& number(std::int64_t value) {
        std::string bytes(8, '\0');
        auto bits = static_cast<std::uint64_t>(value);
        // Fills from the back, as the lowest byte is taken first and must come last.
        for (int i = 7; i >= 0; --i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
            bits >>= 8;
        }
        values_.push_back(std::move(bytes));
        types_.push_back(int8type);
        return *this;
    }

    int count() const { return static_cast<int>(values_.size()); }
    const Oid* types() const { return types_.data(); }
    // The pointers lead into values_, so they are to be taken after the last value is added: a
    // growing vector moves its strings. An empty text still gives a pointer that is not null, and
    // so is sent as an empty value rather than as NULL.
    std::vector<const char*> values() const {
        std::vector<const char*> pointers;
        for (const std::string& value : values_) {
            pointers.push_back(value.data());
        }
        return pointers;
    }
    // Binary parameters may hold zero bytes, so libpq has to be told each length.
    std::vector<int> lengths() const {
        std::vector<int> sizes;
        for (const std::string& value : values_) {
            sizes.push_back(static_cast<int>(value.size()));
        }
        return sizes;
    }

private:
    // Entry k of both vectors describes placeholder $k+1; each value added puts one entry in each.
    std::vector<std::string> values_;
    std::vector<Oid> types_;
};

// A result, cleared when it goes.
class Result {
public:
    // Takes ownership of the result. A null one, as libpq gives when it has no memory, is allowed:
    // its status reads as a fatal error and clearing it does nothing.
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // A statement without rows and one with rows both count as success, even if no row came back.
    // The state that starts a COPY does not, which is why record() looks at raw() there.
    bool ok() const {
        const ExecStatusType status = PQresultStatus(result_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(result_); }
    // Built from the length rather than up to a zero byte, as aliases and addresses are bytes that
    // may hold one.
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column),
                           static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    // The reverse of Parameters::number(), for as many bytes as the column has: bytes 1 and 2 at
    // the end give 1 * 256 + 2 = 258. A NULL has length 0 and gives 0. Negative numbers come out
    // right only from eight byte columns, so queries should yield bigint.
    std::int64_t number(int row, int column) const {
        const char* bytes = PQgetvalue(result_, row, column);
        std::uint64_t bits = 0;
        for (int i = 0; i < PQgetlength(result_, row, column); ++i) {
            bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
        }
        return static_cast<std::int64_t>(bits);
    }
    // A value of any other length leaves the digest all zeros rather than being copied in part or
    // read past its end.
    Digest digest(int row, int column) const {
        Digest digest{};
        if (PQgetlength(result_, row, column) == static_cast<int>(digest.size())) {
            std::memcpy(digest.data(), PQgetvalue(result_, row, column), digest.size());
        }
        return digest;
    }
    // libpq gives the count as text, empty for commands that have none, which reads as 0.
    std::int64_t changed() const { return std::atoll(PQcmdTuples(result_)); }
    PGresult* raw() const { return result_; }

private:
    PGresult* result_;
};

// Any two programs that make the tables wait for each other, so that neither sees the other's
// half made.
constexpr const char* schema =
    "SELECT pg_advisory_xact_lock(7226183514127263744);"
    "CREATE TABLE IF NOT EXISTS meta(name text PRIMARY KEY, value bytea NOT NULL);"
    "CREATE TABLE IF NOT EXISTS servers(id serial PRIMARY KEY, name bytea NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS sightings(alias bytea NOT NULL, address bytea NOT NULL,"
    " server integer NOT NULL, firstseen bigint NOT NULL, lastseen bigint NOT NULL,"
    " times bigint NOT NULL, PRIMARY KEY(alias, address, server));"
    "CREATE INDEX IF NOT EXISTS sightingsbyaddress ON sightings(address);"
    "CREATE TABLE IF NOT EXISTS logs(key bytea NOT NULL, length bigint NOT NULL,"
    " tail bytea NOT NULL, PRIMARY KEY(key, length, tail));"
    "CREATE TABLE IF NOT EXISTS forgotten(hash bytea PRIMARY KEY);";

// The advisory lock that changes which record sightings share and changes which erase players
// take alone; apart from the one above and from the locks of the logs' keys.
constexpr std::int64_t playerslock = 7226183514127263745;

// Gives the exclusive upper bound of a prefix search, so that it becomes a range over the address.
// "10.1." turns into "10.1/", as "/" is the byte after "."; a last byte of 255 cannot grow, so it
// is dropped and the one before it raised: "a" and 255 give "b". An empty prefix, or one of 255s
// alone, has no bound. Bytes are taken as unsigned, the way bytea is compared.
std::optional<std::string> pastprefix(std::string prefix) {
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

// Writes bytes as a bytea field of COPY's text format. The literal is two backslashes and an x:
// COPY reads the pair as one backslash, and bytea then sees its hex form. "A" and a tab become
// 4109 after that mark, so no tab or newline in an alias can end a field or a row. Empty bytes
// give the mark alone, an empty value and not NULL.
std::string hexfield(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string field = "\\\\x";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        field += digits[byte >> 4];
        field += digits[byte & 15];
    }
    return field;
}

// Once a statement fails inside a transaction, PostgreSQL refuses the following ones until
// rollback(), so a false from any method means that the whole change is to be given up.
class PostgresStore : public Store {
public:
    explicit PostgresStore(PGconn* connection) : connection_(connection) {}
    ~PostgresStore() override { PQfinish(connection_); }

    // Returns false so that callers can write "ok() || failed()". It must run before the next
    // command on the connection, which replaces the message. libpq ends its messages with a
    // newline, cut off here.
    bool failed() {
        problem_ = PQerrorMessage(connection_);
        while (!problem_.empty() && (problem_.back() == '\n' || problem_.back() == ' ')) {
            problem_.pop_back();
        }
        return false;
    }

    // Takes no parameters, but the text may hold several statements, as the schema does; run() can
    // send only one.
    bool exec(const char* sql) {
        const Result result(PQexec(connection_, sql));
        return result.ok() || failed();
    }

    // The formats are all 1, for binary parameters, and the last argument asks for binary results,
    // which Result::number() and Result::digest() rely on.
    PGresult* run(const char* sql, const Parameters& parameters) {
        const auto values = parameters.values();
        const auto lengths = parameters.lengths();
        const std::vector<int> formats(values.size(), 1);
        return PQexecParams(connection_, sql, parameters.count(), parameters.types(), values.data(),
                            lengths.data(), formats.data(), 1);
    }

    // All of it runs in one transaction, so a new history appears with its tables, version and key
    // together or not at all. Several failures return with the transaction open: openpostgres()
    // then drops the store, and closing the connection undoes it.
    bool prepare(Access access) {
        if (!exec("BEGIN")) {
            return false;
        }
        // Only the schema that new tables would go into is looked at; a meta table in another
        // schema does not count.
        const Result tables(
            run("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename ="
                " 'meta' AND schemaname = current_schema()",
                Parameters()));
        if (!tables.ok()) {
            return failed();
        }
        if (tables.number(0, 0) == 0) {
            if (access == Access::read) {
                exec("ROLLBACK");
                // Set after the ROLLBACK, since a failing exec() would put its own message here.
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
            // Another program may have made the tables while this one waited for the schema's
            // lock. Its version and key then stand, and the key drawn here is discarded, so that
            // both use the same one.
            const Result meta(
                run("INSERT INTO meta(name, value) VALUES ('version', $1),"
                    " ('key', $2) ON CONFLICT DO NOTHING",
                    Parameters().bytes(std::to_string(schemaversion)).bytes(key)));
            if (!meta.ok()) {
                return failed();
            }
        }
        // Read even when the tables were just made, as the version in them may be the other
        // program's. It is stored as decimal text and compared as text.
        const Result version(run("SELECT value FROM meta WHERE name = 'version'", Parameters()));
        if (!version.ok()) {
            return failed();
        }
        if (version.rows() != 1 || version.text(0, 0) != std::to_string(schemaversion)) {
            problem_ = "it is a history of a version this program does not know";
            return false;
        }
        return exec("COMMIT");
    }

    // A plain BEGIN keeps no other change out, so a change that reads before it writes also needs
    // lockkey() or lockplayers().
    bool begin() override { return exec("BEGIN"); }
    bool commit() override { return exec("COMMIT"); }
    void rollback() override { exec("ROLLBACK"); }

    // The lock's number is the first eight bytes of the key. Two keys that agree in these merely
    // wait for each other. The lock goes when the transaction ends, so outside one it would be
    // gone as soon as the call returned.
    bool lockkey(const Digest& key) override {
        std::int64_t number = 0;
        std::memcpy(&number, key.data(), sizeof number);
        const Result result(run("SELECT pg_advisory_xact_lock($1)", Parameters().number(number)));
        return result.ok() || failed();
    }

    bool lockplayers(bool erasing) override {
        // Shared by the changes that record, each other's alone for those that erase.
        const Result result(run(erasing ? "SELECT pg_advisory_xact_lock($1)"
                                        : "SELECT pg_advisory_xact_lock_shared($1)",
                                Parameters().number(playerslock)));
        return result.ok() || failed();
    }

    // Adds to states without emptying it, shortest length first.
    bool logstates(const Digest& key, std::vector<LogState>& states) override {
        const Result result(run("SELECT length, tail FROM logs WHERE key = $1 ORDER BY length",
                                Parameters().bytes(key)));
        if (!result.ok()) {
            return failed();
        }
        for (int i = 0; i < result.rows(); ++i) {
            states.push_back(LogState{result.number(i, 0), result.digest(i, 1)});
        }
        return true;
    }

    // added is false when the same state was there already, which is no failure; when the call
    // fails, added is left as it was.
    bool addlogstate(const Digest& key, const LogState& state, bool& added) override {
        const Result result(
            run("INSERT INTO logs(key, length, tail) VALUES ($1, $2, $3)"
                " ON CONFLICT DO NOTHING",
                Parameters().bytes(key).number(state.length).bytes(state.tail)));
        if (!result.ok()) {
            return failed();
        }
        added = result.changed() == 1;
        return true;
    }

    // Succeeds also when there is no such state.
    bool droplogstate(const Digest& key, const LogState& state) override {
        const Result result(
            run("DELETE FROM logs WHERE key = $1 AND length = $2 AND tail = $3",
                Parameters().bytes(key).number(state.length).bytes(state.tail)));
        return result.ok() || failed();
    }

    // Needs an open transaction: the temporary table is emptied at every commit, so without one
    // the copied rows would be gone before they are merged. Each pair of alias and address may
    // come only once in sightings, as PostgreSQL refuses to update one row twice in a single ON
    // CONFLICT statement.
    bool record(std::string_view server, const std::vector<Sighting>& sightings) override {
        const Result name(run("INSERT INTO servers(name) VALUES ($1) ON CONFLICT DO NOTHING",
                              Parameters().bytes(server)));
        // Asked for separately, because the insert does nothing for a server already known and so
        // could not give its id.
        const Result id(
            run("SELECT id::bigint FROM servers WHERE name = $1", Parameters().bytes(server)));
        if (!name.ok() || !id.ok() || id.rows() != 1) {
            return failed();
        }
        // The sightings go in as data of a copy, many thousand a round trip, and are added to
        // the rows by one statement, in the order of the key, so that two merges at once take
        // the rows' locks in one order.
        if (!exec("CREATE TEMPORARY TABLE IF NOT EXISTS incoming(alias bytea, address bytea,"
                  " firstseen bigint, lastseen bigint, times bigint) ON COMMIT DELETE ROWS")) {
            return false;
        }
        {
            const Result copy(PQexec(connection_, "COPY incoming FROM STDIN"));
            if (PQresultStatus(copy.raw()) != PGRES_COPY_IN) {
                return failed();
            }
        }
        std::string data;
        for (const Sighting& sighting : sightings) {
            data += hexfield(sighting.alias);
            data += '\t';
            data += hexfield(sighting.address);
            data += '\t' + std::to_string(sighting.first) + '\t' + std::to_string(sighting.last) +
                    '\t' + std::to_string(sighting.times) + '\n';
            // Sends whenever more than a mebibyte has gathered, which bounds the memory used and
            // keeps the size well within the int that libpq takes.
            if (data.size() > (1 << 20) && !senddata(data)) {
                return false;
            }
        }
        // Sends what is left below that size; the null pointer ends the copy as a success rather
        // than aborting it.
        if (!senddata(data) || PQputCopyEnd(connection_, nullptr) != 1) {
            return failed();
        }
        {
            // The server's verdict on the copied rows comes only with this result; the calls
            // before it show just that the data was handed over.
            const Result ended(PQgetResult(connection_));
            if (!ended.ok()) {
                return failed();
            }
        }
        // A row seen from 100 to 200, 3 times, that meets one from 50 to 150, 2 times, becomes 50
        // to 200, 5 times. Since times are added, merging the same sightings again would count
        // them twice.
        const Result upsert(
            run("INSERT INTO sightings(alias, address, server, firstseen, lastseen, times)"
                " SELECT alias, address, $1, firstseen, lastseen, times FROM incoming"
                " ORDER BY alias, address ON CONFLICT (alias, address, server) DO UPDATE SET"
                " firstseen = LEAST(sightings.firstseen, EXCLUDED.firstseen),"
                " lastseen = GREATEST(sightings.lastseen, EXCLUDED.lastseen),"
                " times = sightings.times + EXCLUDED.times",
                Parameters().number(id.number(0, 0))));
        return upsert.ok() || failed();
    }

    bool secret(Digest& key) override {
        const Result result(run("SELECT value FROM meta WHERE name = 'key'", Parameters()));
        if (!result.ok() || result.rows() != 1) {
            return failed();
        }
        key = result.digest(0, 0);
        return true;
    }

    bool forgotten(std::vector<Digest>& hashes) override {
        const Result result(run("SELECT hash FROM forgotten", Parameters()));
        if (!result.ok()) {
            return failed();
        }
        for (int i = 0; i < result.rows(); ++i) {
            hashes.push_back(result.digest(i, 0));
        }
        return true;
    }

    bool addforgotten(const Digest& hash) override {
        const Result result(run("INSERT INTO forgotten(hash) VALUES ($1) ON CONFLICT DO NOTHING",
                                Parameters().bytes(hash)));
        return result.ok() || failed();
    }

    // Adds the matching rows to those already in the vector. Values travel only as parameters; the
    // SQL text is put together from fixed pieces and placeholder numbers.
    bool rows(const Query& query, std::vector<Row>& rows) override {
        std::string sql =
            "SELECT s.alias, s.address, v.name, s.firstseen, s.lastseen, s.times"
            " FROM sightings s JOIN servers v ON v.id = s.server WHERE true";
        Parameters parameters;
        // Appended rather than inserted after the "$": GCC 12 at -O3 takes the insert for an
        // overlapping copy.
        const auto next = [&parameters] {
            std::string placeholder = "$";
            placeholder += std::to_string(parameters.count() + 1);
            return placeholder;
        };
        switch (query.by) {
            case Query::By::aliaspart:
                // position() counts from 1 and gives 0 when the part is not found; an empty part
                // is found at 1 in every alias.
                sql += " AND position(" + next() + " in s.alias) > 0";
                parameters.bytes(query.text);
                break;
            case Query::By::alias:
                sql += " AND s.alias = " + next();
                parameters.bytes(query.text);
                break;
            case Query::By::addressprefix:
                sql += " AND s.address >= " + next();
                parameters.bytes(query.text);
                if (const auto upper = pastprefix(query.text)) {
                    sql += " AND s.address < " + next();
                    parameters.bytes(*upper);
                }
                break;
            case Query::By::everything:
                break;
        }
        if (query.server) {
            sql += " AND v.name = " + next();
            parameters.bytes(*query.server);
        }
        // Tests whether a time was given, not its value, so a since of 0 is still a bound; the
        // bound itself is included.
        if (query.since) {
            sql += " AND s.lastseen >= " + next();
            parameters.number(*query.since);
        }
        // The further columns settle ties, so that equal times always come in the same order.
        sql += " ORDER BY s.lastseen DESC, s.alias, s.address, v.name";
        const Result result(run(sql.c_str(), parameters));
        if (!result.ok()) {
            return failed();
        }
        for (int i = 0; i < result.rows(); ++i) {
            rows.push_back(Row{result.text(i, 0), result.text(i, 1), result.text(i, 2),
                               result.number(i, 3), result.number(i, 4), result.number(i, 5)});
        }
        return true;
    }

    // Gives one entry a pair with its newest time over all servers: seen at 100 on one and at 300
    // on another, a pair is listed once, with 300.
    bool lastseen(std::optional<Moment> since, std::vector<LastSeen>& pairs) override {
        Parameters parameters;
        if (since) {
            parameters.number(*since);
        }
        const Result result(run(since ? "SELECT alias, address, max(lastseen) FROM sightings"
                                        " GROUP BY alias, address HAVING max(lastseen) >= $1"
                                      : "SELECT alias, address, max(lastseen) FROM sightings"
                                        " GROUP BY alias, address",
                                parameters));
        if (!result.ok()) {
            return failed();
        }
        for (int i = 0; i < result.rows(); ++i) {
            pairs.push_back(LastSeen{result.text(i, 0), result.text(i, 1), result.number(i, 2)});
        }
        return true;
    }

    // Deletes a pair's rows for all servers and counts rows, not pairs: one pair seen on three
    // servers adds 3. After a failure erased holds the count up to there, of deletions that the
    // rollback undoes.
    bool erase(const std::vector<LastSeen>& pairs, std::int64_t& erased) override {
        erased = 0;
        for (const LastSeen& pair : pairs) {
            const Result result(run("DELETE FROM sightings WHERE alias = $1 AND address = $2",
                                    Parameters().bytes(pair.alias).bytes(pair.address)));
            if (!result.ok()) {
                return failed();
            }
            erased += result.changed();
        }
        return true;
    }

    // PostgreSQL refuses VACUUM inside a transaction block, so this is to be called after
    // commit().
    bool scrub() override {
        // The erased rows stay in the table's pages until a vacuum lets their space go.
        return exec("VACUUM sightings");
    }

private:
    // Empties data once it is handed over, so that record() can go on filling the same string.
    // Empty data sends nothing and succeeds.
    bool senddata(std::string& data) {
        if (!data.empty() &&
            PQputCopyData(connection_, data.data(), static_cast<int>(data.size())) != 1) {
            return failed();
        }
        data.clear();
        return true;
    }

    // Owned by the store, and closed by its destructor alone.
    PGconn* connection_;
};

}  // namespace

// Matches the two schemes libpq knows, in lower case only; a "host=... dbname=..." text is taken
// for a path.
bool ispostgresuri(const std::string& text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::optional<bool> holdspassword(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    PQfreemem(error);
    if (options == nullptr) {
        return std::nullopt;
    }
    bool password = false;
    // The array holds every option libpq knows, set or not, and ends with a null keyword.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
            option->val[0] != '\0') {
            password = true;
        }
    }
    PQconninfoFree(options);
    return password;
}

std::unique_ptr<Store> openpostgres(const std::string& uri, Access access, std::string& problem) {
    if (!postgresloaded(problem)) {
        return nullptr;
    }
    PGconn* connection = PQconnectdb(uri.c_str());
    if (connection == nullptr) {
        problem = "out of memory";
        return nullptr;
    }
    // libpq hands out a connection object even when connecting failed, and it must still be
    // closed; the store takes it before the status is checked, so that every return below closes
    // it.
    auto store = std::make_unique<PostgresStore>(connection);
    if (PQstatus(connection) != CONNECTION_OK) {
        store->failed();
        // Copied out before the return, as the message goes with the store.
        problem = store->problem();
        return nullptr;
    }
    // Notices (a table that is there already) are not the user's business.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    if (!store->prepare(access)) {
        problem = store->problem();
        return nullptr;
    }
    return store;
}

}  // namespace logutil::history

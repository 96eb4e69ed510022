#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/digest.hpp"
#include "history/moment.hpp"

namespace logutil::history {

// The version of the history's tables that this program writes; a history of a later version is
// refused, and one of an earlier version would be brought up to this one when opened.
inline constexpr int schemaversion = 1;

// Why a store opened to read fails when its file or database holds none of the history's tables
// yet: a history of nobody.
inline constexpr const char* notables = "it holds no history";

// What the history holds of one alias and address on one server.
struct Row {
    std::string alias;
    std::string address;
    std::string server;
    Moment first = 0;
    Moment last = 0;
    std::int64_t times = 0;
};

// The sightings of one alias and address in one log, to be added to its row of a server.
struct Sighting {
    std::string alias;
    std::string address;
    Moment first = 0;
    Moment last = 0;
    std::int64_t times = 0;
};

// A log as it stood when it was recorded: its first length bytes, the last of which (up to
// tailsize) hash to tail. A log with the same first line, that many bytes and that tail is the
// same log, whatever it is called now; one that goes on past them has grown.
struct LogState {
    std::int64_t length = 0;
    Digest tail{};
};
inline constexpr std::size_t tailsize = 4096;
inline constexpr std::size_t keysize = 4096;

// The rows a reading chooses.
struct Query {
    enum class By { aliaspart, alias, addressprefix, everything };
    By by = By::everything;
    std::string text;
    std::optional<std::string> server;
    std::optional<Moment> since;  // last seen at that time or later
};

// An alias and address with the last time any server saw it.
struct LastSeen {
    std::string alias;
    std::string address;
    Moment last = 0;
};

// Where a history is kept. Every operation gives false on failure, with the reason in problem();
// a failed operation inside a change leaves the change to be rolled back.
class Store {
public:
    virtual ~Store() = default;

    // A change: everything between begin and commit is kept whole or not at all. Only one
    // change records a log at a time (lockkey), so that concurrent merges count each line once.
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;

    // Holds off, until the change ends, every other change that records a log of this key.
    virtual bool lockkey(const Digest& key) = 0;
    // Changes that record sightings and changes that erase players take turns, wherever they
    // run: a change that records (erasing false) waits for one that erases and holds off every
    // other change that erases until it ends; one that erases waits for every change under way
    // that records or erases, and holds them all off until it ends. Taken first in a change, so
    // that the players it then reads as forgotten, and the rows it reads, stay as read.
    virtual bool lockplayers(bool erasing) = 0;
    // The states recorded of the logs whose first line hashes to key.
    virtual bool logstates(const Digest& key, std::vector<LogState>& states) = 0;
    // Adds a state; added is false when it was there already.
    virtual bool addlogstate(const Digest& key, const LogState& state, bool& added) = 0;
    // Removes a state that a longer one of the same log has made needless.
    virtual bool droplogstate(const Digest& key, const LogState& state) = 0;
    // Adds the sightings of a log to the rows of the server.
    virtual bool record(std::string_view server, const std::vector<Sighting>& sightings) = 0;

    // The key of the keyed hashes of forgotten players, made with the history.
    virtual bool secret(Digest& key) = 0;
    virtual bool forgotten(std::vector<Digest>& hashes) = 0;
    virtual bool addforgotten(const Digest& hash) = 0;

    // The rows chosen, newest last sighting first, then by alias, address and server.
    virtual bool rows(const Query& query, std::vector<Row>& rows) = 0;
    // Each alias and address once, with its last sighting on any server, seen at since or later.
    virtual bool lastseen(std::optional<Moment> since, std::vector<LastSeen>& pairs) = 0;
    // Removes every row of each alias and address; erased counts the rows.
    virtual bool erase(const std::vector<LastSeen>& pairs, std::int64_t& erased) = 0;
    // After an erasure has been committed: leaves no byte of what was erased readable in the
    // store's files.
    virtual bool scrub() = 0;

    const std::string& problem() const { return problem_; }

protected:
    std::string problem_;
};

}  // namespace logutil::history

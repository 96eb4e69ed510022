#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "history/postgresstore.hpp"
#include "history/sqlitestore.hpp"
#include "history/store.hpp"
#include "pairs/pairlist.hpp"

namespace logutil::history {

// Where a list's history is kept: an SQLite file, or a PostgreSQL database.
struct Place {
    bool postgres = false;
    std::string where;  // the file's path or the database's URI
};

// The name the history of a list goes by beside it.
std::string besidelist(const std::string& listpath);

// The place a --history text names (a path, or a postgresql:// or postgres:// URI), or the file
// beside the list when the text is empty. Nothing, with the problem, for a URI that holds a
// password (every user of the machine sees a command line) or that libpq cannot read.
std::optional<Place> placeof(const std::string& given, const std::string& listpath,
                             std::string& problem);

// Whether there is a history at the place: a file that exists, or any database.
bool present(const Place& place);

// Opens the history. A file made for writing gets the rights and the owner of the list file at
// listpath (what the umask leaves, as for the list, when there is no list yet).
std::unique_ptr<Store> openhistory(const Place& place, Access access, std::chrono::seconds wait,
                                   const std::string& listpath, std::string& problem);

// The players a history has forgotten, known by the keyed hashes of their aliases and hosts.
class Forgotten {
public:
    bool load(Store& store, std::string& problem);

    // What is kept of a forgotten alias and of a forgotten host.
    Digest ofalias(std::string_view alias) const;
    Digest ofhost(std::string_view host) const;

    // Whether the pair's alias or its address's host is forgotten.
    bool forgets(std::string_view alias, std::string_view address) const;
    bool empty() const { return hashes_.empty(); }

private:
    struct DigestHash {
        std::size_t operator()(const Digest& digest) const;
    };
    Digest key_{};
    std::unordered_set<Digest, DigestHash> hashes_;
};

// Who the history at place has forgotten: nobody when there is none there, or one that holds no
// history yet. False, with the problem, when it cannot be read.
bool readforgotten(const Place& place, std::chrono::seconds wait, const std::string& listpath,
                   Forgotten& forgotten, std::string& problem);

// The pairs of the players the history has forgotten, left out of pairs, whose order is kept;
// gives how many.
std::int32_t leaveout(PairList& pairs, const Forgotten& forgotten);

}  // namespace logutil::history

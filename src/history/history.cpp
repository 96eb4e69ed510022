/*
 * Settles where a list's history is kept, opens it there, and takes the pairs of forgotten players
 * out of a list. A Place made by placeof() decides in present() and openhistory() between the
 * SQLite file and PostgreSQL. readforgotten() uses both to fill a Forgotten from the store, and
 * leaveout() then tests each pair against it by keyed hash.
 */
#include "history/history.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "history/postgreslibrary.hpp"
#include "pairs/host.hpp"

namespace logutil::history {

std::string besidelist(const std::string& listpath) {
    return listpath + ".history";
}

std::optional<Place> placeof(const std::string& given, const std::string& listpath,
                             std::string& problem) {
    if (given.empty()) {
        return Place{false, besidelist(listpath)};
    }
    if (!ispostgresuri(given)) {
        return Place{false, given};
    }
    // Without the client library the URI cannot be read; opening the history tells why.
    std::string unloaded;
    if (!postgresloaded(unloaded)) {
        return Place{true, given};
    }
    const auto password = holdspassword(given);
    if (!password) {
        problem = "the history's URI is not one libpq can read";
        return std::nullopt;
    }
    if (*password) {
        problem =
            "a URI that holds a password is refused, as every user of the machine sees a command "
            "line: keep the password in ~/.pgpass, PGPASSFILE or a service file";
        return std::nullopt;
    }
    return Place{true, given};
}

bool present(const Place& place) {
    // A database counts as present without being contacted. lstat does not follow links, so a
    // symbolic link counts even when its target is gone.
    struct stat status {};
    return place.postgres || ::lstat(place.where.c_str(), &status) == 0;
}

std::unique_ptr<Store> openhistory(const Place& place, Access access, std::chrono::seconds wait,
                                   const std::string& listpath, std::string& problem) {
    // Done before any store is opened, so that a missing libcrypto comes back in problem instead
    // of aborting the program at the first digest.
    if (!digestsloaded(problem)) {
        return nullptr;
    }
    if (place.postgres) {
        return openpostgres(place.where, access, problem);
    }
    // A list not made yet gets what the user's umask leaves, as its file will.
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    // The mask can be read only by setting another, hence the two calls above; a mask of 0022
    // leaves 0644 here.
    unsigned mode = 0666 & ~mask;
    int owner = -1;
    struct stat list {};
    if (::stat(listpath.c_str(), &list) == 0) {
        // Only read and write bits are taken over: a list of mode 0750 gives 0640. The owner stays
        // -1 when there is no list.
        mode = list.st_mode & 0666;
        owner = static_cast<int>(list.st_uid);
    }
    return opensqlite(place.where, access, mode, owner, wait, problem);
}

std::size_t Forgotten::DigestHash::operator()(const Digest& digest) const {
    std::size_t hash = 0;
    // The leading bytes of an HMAC are already evenly spread, so they serve as the hash without
    // more mixing.
    std::memcpy(&hash, digest.data(), sizeof hash);
    return hash;
}

bool Forgotten::load(Store& store, std::string& problem) {
    std::vector<Digest> hashes;
    // Key and hashes have to come from the same store, as a hash matches only under the key it was
    // made with.
    if (!store.secret(key_) || !store.forgotten(hashes)) {
        problem = store.problem();
        return false;
    }
    hashes_ = std::unordered_set<Digest, DigestHash>(hashes.begin(), hashes.end());
    return true;
}

Digest Forgotten::ofalias(std::string_view alias) const {
    // The prefix keeps an alias and a host of the same text apart. Hashes already stored match
    // only while both prefixes stay as they are.
    return keyedhash(key_, std::string("alias\n").append(alias));
}

Digest Forgotten::ofhost(std::string_view host) const {
    return keyedhash(key_, std::string("host\n").append(host));
}

bool Forgotten::forgets(std::string_view alias, std::string_view address) const {
    return !hashes_.empty() &&
           (hashes_.contains(ofalias(alias)) || hashes_.contains(ofhost(hostof(address))));
}

bool readforgotten(const Place& place, std::chrono::seconds wait, const std::string& listpath,
                   Forgotten& forgotten, std::string& problem) {
    // Emptied first, so that the returns below that find no history leave nobody forgotten from an
    // earlier call.
    forgotten = Forgotten();
    if (!present(place)) {
        return true;
    }
    const auto store = openhistory(place, Access::read, wait, listpath, problem);
    if (store == nullptr) {
        // A store without tables is the one failure taken as an empty history, so its text is
        // cleared and the answer is true.
        if (problem != notables) {
            return false;
        }
        problem.clear();
        return true;
    }
    return forgotten.load(*store, problem);
}

std::int32_t leaveout(PairList& pairs, const Forgotten& forgotten) {
    if (forgotten.empty()) {
        return 0;
    }
    PairList kept;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        if (!forgotten.forgets(pairs.aliases[i], pairs.addresses[i])) {
            kept.aliases.push_back(pairs.aliases[i]);
            kept.addresses.push_back(pairs.addresses[i]);
        }
    }
    kept.count = slotcount(kept.aliases);
    // Worked out before pairs is overwritten: 10 pairs with 7 kept give 3.
    const std::int32_t left = pairs.count - kept.count;
    pairs = kept;
    return left;
}

}  // namespace logutil::history

#pragma once

#include <memory>
#include <string>

#include "history/sqlitestore.hpp"
#include "history/store.hpp"

namespace logutil::history {

// Whether a --history text is a PostgreSQL connection URI rather than a path.
bool ispostgresuri(const std::string& text);

// Whether a URI holds a password (in its user part or as a parameter); nothing, for a URI libpq
// cannot read.
std::optional<bool> holdspassword(const std::string& uri);

// A history in a PostgreSQL database, which the servers of several machines can share. The
// password, when one is needed, comes from where libpq looks for it (~/.pgpass, PGPASSFILE, a
// service file), never from the URI.
std::unique_ptr<Store> openpostgres(const std::string& uri, Access access, std::string& problem);

}  // namespace logutil::history

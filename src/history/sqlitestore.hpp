#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "history/store.hpp"

namespace logutil::history {

// How a store is opened: to read only (never creating it, never waiting on a writer), or to
// change, created when missing.
enum class Access { read, write };

// A history in an SQLite database file. Its write-ahead log lets readers go on while a merge
// writes; erased rows are overwritten as they go (secure delete).
// - mode and owner: what a file it creates gets (the list's rights and owner); owner -1 for
//   the program's own.
// - wait: how long a change waits for another program's change to end.
std::unique_ptr<Store> opensqlite(const std::string& path, Access access, unsigned mode, int owner,
                                  std::chrono::seconds wait, std::string& problem);

}  // namespace logutil::history

/*
 * Tells whether a player history stands beside the IP list loaded last, and reads the rows of one
 * alias from it. Both methods work out the place from loadedlist_, which reset() empties, and
 * neither keeps the history open after it returns.
 */
#include <chrono>

#include "history/history.hpp"
#include "workspace/workspace.hpp"

namespace logutil {

bool Workspace::hasplayerhistory() const {
    // The test for an empty path comes first, so no place is worked out before a load or after a
    // reset.
    return !loadedlist_.empty() && history::present({false, history::besidelist(loadedlist_)});
}

bool Workspace::playerhistory(const std::string& alias, std::vector<PlayerSighting>& rows,
                              std::string& problem) const {
    // Cleared before anything can fail, and filled only once the query has succeeded, so a false
    // return leaves no rows behind.
    rows.clear();
    const history::Place place{false, history::besidelist(loadedlist_)};
    // The write-ahead log lets a reader go on while a merge writes, so nothing is waited for.
    const auto store = history::openhistory(place, history::Access::read, std::chrono::seconds(0),
                                            loadedlist_, problem);
    if (store == nullptr) {
        return false;
    }
    history::Query query;
    query.by = history::Query::By::alias;
    query.text = alias;
    std::vector<history::Row> found;
    if (!store->rows(query, found)) {
        problem = store->problem();
        return false;
    }
    for (const history::Row& row : found) {
        rows.push_back(PlayerSighting{row.server, row.address, history::formatmoment(row.first),
                                      history::formatmoment(row.last), row.times});
    }
    return true;
}

}  // namespace logutil

#include "workspace/workspace.hpp"

namespace logutil {

void Workspace::combine() {
    // Only the real pairs of both sets take part; the one empty spare slot follows them.
    const std::int32_t first = loggedcount;
    const std::int32_t count = loggedcount + listcount;
    setupperbound(loggedaliases, count);
    setupperbound(loggedips, count);
    for (std::int32_t k = 0; k < listcount; ++k) {
        loggedaliases[first + k] = listaliases[k];
        loggedips[first + k] = listips[k];
    }
    loggedaliases[count].clear();
    loggedips[count].clear();
    sortpairs(loggedaliases, 0, count - 1, loggedips);
    removeduplicates(loggedaliases, loggedips, count);
    controls_.setindicator("Combined into Logged Values");
}

}  // namespace logutil

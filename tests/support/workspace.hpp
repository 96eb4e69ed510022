#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/pairs.hpp"
#include "workspace/controls.hpp"
#include "workspace/workspace.hpp"

namespace logutil::testing {

// The one door into a workspace's state, which only its commands change: the state read, and
// the few states a test sets up that no command leaves as given (a spare slot that holds text,
// pairs no log of the test holds).
struct WorkspaceAccess {
    struct Fields {
        const StringSequence& listaliases;
        const StringSequence& listips;
        const StringSequence& loggedaliases;
        const StringSequence& loggedips;
        const std::int32_t& loggedcount;
        const std::int32_t& listcount;
        const std::int16_t& resetting;
        const std::int16_t& listloaded;
        const std::int16_t& logloaded;
        const std::string& logfilepath;
        const std::string& iplistpath;
    };

    static Fields fields(const Workspace& w) {
        return {w.listaliases, w.listips,     w.loggedaliases, w.loggedips,
                w.loggedcount, w.listcount,   w.resetting,     w.listloaded,
                w.logloaded,   w.logfilepath, w.iplistpath};
    }
    static void setlogged(Workspace& w, PairList pairs) {
        w.loggedaliases = std::move(pairs.aliases);
        w.loggedips = std::move(pairs.addresses);
        w.loggedcount = pairs.count;
    }
    static void setlist(Workspace& w, PairList pairs) {
        w.listaliases = std::move(pairs.aliases);
        w.listips = std::move(pairs.addresses);
        w.listcount = pairs.count;
    }
    static void setlistloaded(Workspace& w, std::int16_t loaded) { w.listloaded = loaded; }
};

// The workspace's state, read.
inline WorkspaceAccess::Fields state(const Workspace& w) {
    return WorkspaceAccess::fields(w);
}

// Pairs as the loads leave them: the pairs, then one empty spare slot.
inline PairList asloaded(const Pairs& pairs) {
    PairList list;
    setpairs(list.aliases, list.addresses, list.count, pairs);
    return list;
}

// The logged values and the IP list as the loads leave them.
inline void setloggedpairs(Workspace& w, const Pairs& pairs) {
    WorkspaceAccess::setlogged(w, asloaded(pairs));
}
inline void setlistpairs(Workspace& w, const Pairs& pairs) {
    WorkspaceAccess::setlist(w, asloaded(pairs));
}

// A path put into its box, as the window hands it to the workspace. The path check refuses only
// the other box's path, which no caller means to give.
inline void setpath(Workspace& w, PathBox box, const std::string& path) {
    w.pathchanged(box, path);
    const WorkspaceAccess::Fields now = state(w);
    if ((box == PathBox::logfilepathwindow ? now.logfilepath : now.iplistpath) != path) {
        throw std::logic_error("the path check refused " + path);
    }
}
inline void setlogfilepath(Workspace& w, const std::string& path) {
    setpath(w, PathBox::logfilepathwindow, path);
}
inline void setiplistpath(Workspace& w, const std::string& path) {
    setpath(w, PathBox::iplistpathwindow, path);
}

// The logged values as pairs, slots 0 to loggedcount - 1.
inline Pairs loggedpairs(const Workspace& w) {
    const WorkspaceAccess::Fields f = state(w);
    return pairsof(PairList{f.loggedaliases, f.loggedips, f.loggedcount});
}

// The IP list as pairs, slots 0 to listcount - 1.
inline Pairs listpairs(const Workspace& w) {
    const WorkspaceAccess::Fields f = state(w);
    return pairsof(PairList{f.listaliases, f.listips, f.listcount});
}

}  // namespace logutil::testing

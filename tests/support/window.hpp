#pragma once

#include "support/workspace.hpp"
#include "window/main.hpp"

namespace logutil::testing {

// The one door into the window's workspace, which only the window's commands change.
struct MainAccess {
    static const Workspace& workspace(const Main& window) { return window.workspace_; }
};

inline const Workspace& workspaceof(const Main& window) {
    return MainAccess::workspace(window);
}

// The state of the window's workspace, read.
inline WorkspaceAccess::Fields state(const Main& window) {
    return state(workspaceof(window));
}

}  // namespace logutil::testing

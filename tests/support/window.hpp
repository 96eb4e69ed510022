#pragma once

#include "window/main.hpp"
#include "workspace/workspace.hpp"

namespace logutil::testing {

// The one door into the window's workspace, which only the window's commands change.
struct MainAccess {
    static const Workspace& workspace(const Main& window) { return window.workspace_; }
};

inline const Workspace& workspaceof(const Main& window) {
    return MainAccess::workspace(window);
}

}  // namespace logutil::testing

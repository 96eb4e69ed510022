#pragma once

#if defined(__unix__)
#include <unistd.h>
#endif

namespace logutil::testing {

// Drops root rights in a child process, so that file permissions bind as they do for the users
// of the program. Tests that need it run in a child (a gtest death test) and stay skipped where
// there is no such call.
inline bool dropprivileges() {
#if defined(__unix__)
    constexpr unsigned nobody = 65534;
    if (geteuid() == 0) {
        return setgid(nobody) == 0 && setuid(nobody) == 0;
    }
    return true;
#else
    return false;
#endif
}

}  // namespace logutil::testing

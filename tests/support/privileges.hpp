#pragma once

#include <cstdlib>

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

// In a gtest death test's child: runs the check without root rights and exits with 0 when it
// holds, 1 when it does not, and 2 when the rights could not be dropped.
template <typename Check>
[[noreturn]] void exitwithoutroot(Check check) {
    if (!dropprivileges()) {
        std::_Exit(2);
    }
    std::_Exit(check() ? 0 : 1);
}

}  // namespace logutil::testing

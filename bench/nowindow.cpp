#include <cstdio>

#include "window.hpp"

namespace logutil::bench {

// The window library is not part of this build; the other modes work without it.
int runwindow(int, char**, const std::string&, const std::string&, const std::string&) {
    std::fprintf(stderr, "logutil_bench: built without the window\n");
    return 3;
}

int runfolder(int, char**, const std::string&, std::int32_t) {
    std::fprintf(stderr, "logutil_bench: built without the window\n");
    return 3;
}

}  // namespace logutil::bench

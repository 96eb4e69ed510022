#pragma once

#include <optional>
#include <string_view>

namespace logutil {

inline constexpr std::string_view connectionmarker = " connected from";
// Offset of position 21, where the alias begins; the marker counts from there on.
inline constexpr std::size_t aliasstart = 20;

struct ConnectionPair {
    std::string_view alias;
    std::string_view address;
};

// The pair of a server log line whose first " connected from" at position 21 or later begins at
// offset marker, or nothing when its 20th character is not "(". The alias runs from position 21 to
// the marker, and the address from the second character after the marker to the second-last
// character of the line. The views point into the line.
inline std::optional<ConnectionPair> parseconnectionline(std::string_view line,
                                                         std::size_t marker) {
    if (line[aliasstart - 1] != '(') {
        return std::nullopt;
    }
    // One character after the marker and the last one of the line are not part of the address.
    const std::size_t addressstart = marker + connectionmarker.size() + 1;
    const std::string_view address = addressstart < line.size()
                                         ? line.substr(addressstart, line.size() - addressstart - 1)
                                         : std::string_view();
    return ConnectionPair{line.substr(aliasstart, marker - aliasstart), address};
}

}  // namespace logutil

#pragma once

#include <concepts>
#include <ostream>
#include <string>

namespace logutil::testing {

// A row of a table of cases. Its name names the test and stands for the row in failure messages.
struct NamedCase {
    const char* name;
};

template <std::derived_from<NamedCase> Case>
void PrintTo(const Case& row, std::ostream* os) {
    *os << row.name;
}

inline constexpr auto casename = [](const auto& info) { return std::string(info.param.name); };

}  // namespace logutil::testing

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/subnet.hpp"
#include "pairs/pairlist.hpp"
#include "pairs/search.hpp"

namespace logutil::cli {

// The options of the pair filter, and their help.
inline constexpr OptionRule filteroptions[] = {
    {"ip", 'i', true}, {"alias", 'a', true}, {"subnet", 's', true}};
extern const char* const filterhelp;

// The pairs whose address begins with a text (--ip), whose alias holds a text (--alias), or whose
// address's host is inside an IPv4 network (--subnet), found and ordered as Search IP List finds
// and orders them: by alias for --alias, by address otherwise.
struct PairFilter {
    std::optional<SearchMode> mode;  // none for a subnet
    std::optional<Subnet> subnet;
    std::string entry;  // as given
};

// The filter the arguments give, none when they give none of its options. False, with the usage
// problem reported, when they give more than one, or an entry the window's search refuses.
bool pairfilter(const Arguments& arguments, std::string_view command,
                std::optional<PairFilter>& filter);

// The pairs the filter finds among pairs, each as often as it stands there, in the filter's order;
// sorted on up to jobs threads, to the same result.
PairList filtered(const PairList& pairs, const PairFilter& filter, unsigned jobs = 1);

}  // namespace logutil::cli

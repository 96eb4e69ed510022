#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/command.hpp"
#include "cli/formats.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/pairfilter.hpp"
#include "cli/readfiles.hpp"
#include "history/history.hpp"

// What the commands that read or change the player history share.
namespace logutil::cli {

// The option that names the history, and its help.
inline constexpr OptionRule historyoption = {"history", 0, true};
extern const char* const historyhelp;

// The history the arguments name with --history, or the file beside the list. Nothing, with the
// usage problem reported, for a URI that holds a password or that cannot be read.
std::optional<history::Place> historyplace(const Arguments& arguments, std::string_view command,
                                           const std::string& listpath);

// The name the history goes by in messages.
std::string shownhistory(const history::Place& place);

// Opens the history; null, with the problem reported, when it cannot be opened (an unreachable
// database, a file that is no history). With empty given, a database that holds no history yet
// is no problem: null, nothing reported, and empty set.
std::unique_ptr<history::Store> openhistory(const history::Place& place, history::Access access,
                                            std::chrono::seconds wait, const std::string& listpath,
                                            bool* empty = nullptr);

// The start of the day --since (or another option) names, none when it is not given; false, with
// the usage problem reported, for a text that is no date YYYY-MM-DD.
bool dateoption(const Arguments& arguments, std::string_view command, std::string_view name,
                std::optional<history::Moment>& date);

// Takes out of the IP list, under its lock, the pairs that leave chooses, and writes the rest as a
// merge writes it; with dryrun only finds them. The pairs taken out go into removed, and those
// left into kept when it is given, in the list's order. alongside runs once under the lock, once
// the list is read and before leave chooses (so that what leave asks of the history can be read
// then), and the list is written only when it gives true (it reports its own problem). A list
// that a program that takes no lock changed meanwhile is read and chosen from again, as a merge
// does. False, with the problem reported, when the list cannot be read or written.
bool removefromlist(
    const std::string& path, std::chrono::seconds wait, bool dryrun,
    const std::function<bool(std::string_view alias, std::string_view address)>& leave,
    const std::function<bool()>& alongside, PairList& removed, PairList* kept = nullptr);

// The pairs of both lists, each once, ordered by alias and then by address.
PairList joined(const PairList& first, const std::vector<history::LastSeen>& second);

}  // namespace logutil::cli

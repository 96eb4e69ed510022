#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every text the commands show: the message boxes, the input dialogs and the status captions.
namespace logutil::messages {

inline constexpr const char* logpathincomplete =
    "The Path you have entered for the Log File is incomplete, Please Re-Enter.";
inline constexpr const char* logfileempty =
    "The Log File you have specified is empty, Please enter a different path, and retry.";
inline constexpr const char* logfilenotopened =
    "The Log File you have specified could not be opened, Please enter a different path, and "
    "retry.";

inline constexpr const char* listpathincomplete =
    "The Path you have entered for the IP List File is incomplete, Please Re-Enter.";
inline constexpr const char* listfileempty =
    "The IP List File you have specified is empty, Please enter a different path, and retry.";
inline constexpr const char* listfilenotopened =
    "The IP List File you have specified could not be opened, Please enter a different path, and "
    "retry.";
inline constexpr const char* listfilenotwritten =
    "The IP List File could not be written, and has not been changed. Please check the path, and "
    "retry.";

inline constexpr const char* listinuse =
    "The IP List File is in use by another program, and has not been changed. Please retry.";
// A test spells this text out in full (MergeBesideTheWindow in program_test.cpp), so a change of
// wording here has to be made there too. The advice in it works: after a fresh load and combine,
// the same write goes through.
inline constexpr const char* listchanged =
    "The IP List File has changed since it was loaded, and has not been written. Please load the "
    "IP List again, and retry.";

inline constexpr const char* historynotread =
    "The Player History beside the IP List File could not be read, and the IP List File has not "
    "been changed: ";

// The second sentence is a promise the commands have to keep: a step that changes a field before
// its results are complete would make it untrue.
inline constexpr const char* outofmemory =
    "There is not enough memory to complete this command. Nothing has been changed.";

// Workspace::pathchanged shows this when the new text of one path box compares equal to the path
// held for the other.
inline constexpr const char* samepath =
    "The path for the Log File and the IP List should not be the same. Please Re-Enter.";

inline constexpr const char* addresstitle = "Search List By IP Address";
inline constexpr const char* addressprompt =
    "Please enter an IP (x.x.x.x) or Subnet Range (x.x) using periods to seperate the numbers:";
inline constexpr const char* addressrefusal =
    "You have entered a value that does appear to be an IP or subnet range. Please re-enter.";
inline constexpr const char* aliastitle = "Search List By Player Alias";
inline constexpr const char* aliasprompt =
    "Please enter a player alias or a part of the alias:\r\n(Case sensitive)";
inline constexpr const char* aliasrefusal =
    "The alias you entered is either too short or too long to be a Quake 2 player name. Please "
    "re-enter.";

inline constexpr const char* opening = "Opening File Please Wait..";
inline constexpr const char* logloaded = "Log File Loaded";
inline constexpr const char* logsorted = "Log File Sorted";
inline constexpr const char* duplicatesremoved = "Duplicate Log Values Removed";
inline constexpr const char* listloaded = "IP List File Loaded";
inline constexpr const char* combined = "Combined into Logged Values";
inline constexpr const char* loggedshown = "Values from Server Log";
inline constexpr const char* listshown = "Values from IP List";
inline constexpr const char* searchfound = "Values from IP List Search";

// The view is copied into a string first because a string and a string_view cannot be joined with
// +. An entry of 10.9 gives "Value: 10.9 NOT FOUND IN IP LIST".
inline std::string notfound(std::string_view entry) {
    return "Value: " + std::string(entry) + " NOT FOUND IN IP LIST";
}

// An alias of ann with a count of 4 gives "Pairs linked to ann: 4".
inline std::string linkedto(std::string_view alias, std::int32_t count) {
    return "Pairs linked to " + std::string(alias) + ": " + std::to_string(count);
}

}  // namespace logutil::messages

#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace logutil::history {

// A time as the server's clock shows it: seconds since 1970-01-01 00:00:00 on the local wall
// clock, with no time zone. Server logs stamp their lines in local time, and a history kept for
// years is read as those stamps were written, so no shift of a zone or of summer time moves a
// sighting.
using Moment = std::int64_t;

inline constexpr Moment secondsaday = 24 * 60 * 60;

// The day (days since 1970-01-01) of a date of the proleptic Gregorian calendar.
std::int64_t daynumber(int year, int month, int day);

// "YYYY-MM-DD HH:MM:SS".
std::string formatmoment(Moment moment);

// The same, appended to out: for a long table of them.
void appendmoment(std::string& out, Moment moment);

// The start of the day a "YYYY-MM-DD" text names; nothing for any other text or a date that does
// not exist.
std::optional<Moment> parsedate(std::string_view text);

// A time of the system clock as the local wall clock shows it.
Moment localmoment(std::time_t time);

// Now, on the local wall clock.
Moment localnow();

// The stamp a server log line begins with: "[HH:MM:SS]" (a time of day alone), or
// "[YYYY-MM-DD HH:MM] " (a date and a time, seconds 00) as its first 19 characters.
struct Stamp {
    Moment timeofday = 0;             // seconds since midnight
    std::optional<std::int64_t> day;  // the day the stamp names, when it names one
};

// The stamp of a line; nothing when it begins with neither form, or with a time or date that
// does not exist.
std::optional<Stamp> linestamp(std::string_view line);

}  // namespace logutil::history

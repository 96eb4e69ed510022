#include "history/moment.hpp"

#include <chrono>
#include <cstdio>

namespace logutil::history {

namespace {

// The caller has to know that at + count lies within the text, as the index is not checked here.
// "07" gives 0 * 10 + 7 = 7; a sign or a space is refused.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<std::int64_t> dateof(std::string_view text) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, year) ||
        !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    return daynumber(year, month, day);
}

}  // namespace

std::int64_t daynumber(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    return std::chrono::sys_days(date).time_since_epoch().count();
}

std::string formatmoment(Moment moment) {
    std::string text;
    appendmoment(text, moment);
    return text;
}

void appendmoment(std::string& out, Moment moment) {
    const std::int64_t day =
        moment >= 0 ? moment / secondsaday : -((-moment + secondsaday - 1) / secondsaday);
    const std::int64_t seconds = moment - day * secondsaday;
    const std::chrono::year_month_day date{
        std::chrono::sys_days(std::chrono::days(static_cast<std::int32_t>(day)))};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        // Years of other than four digits, as printf writes them.
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", year,
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60));
        out += text;
        return;
    }
    char text[19];
    const auto two = [&](std::size_t at, unsigned value) {
        text[at] = static_cast<char>('0' + value / 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    two(0, static_cast<unsigned>(year / 100));
    two(2, static_cast<unsigned>(year % 100));
    text[4] = '-';
    two(5, static_cast<unsigned>(date.month()));
    text[7] = '-';
    two(8, static_cast<unsigned>(date.day()));
    text[10] = ' ';
    two(11, static_cast<unsigned>(seconds / 3600));
    text[13] = ':';
    two(14, static_cast<unsigned>(seconds / 60 % 60));
    text[16] = ':';
    two(17, static_cast<unsigned>(seconds % 60));
    out.append(text, sizeof text);
}

std::optional<Moment> parsedate(std::string_view text) {
    const auto day = dateof(text);
    if (!day) {
        return std::nullopt;
    }
    return *day * secondsaday;
}

Moment localmoment(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    // tm_year counts from 1900 and tm_mon from 0, while daynumber wants the calendar's own
    // numbers.
    return daynumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * secondsaday +
           local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

Moment localnow() {
    return localmoment(std::time(nullptr));
}

std::optional<Stamp> linestamp(std::string_view line) {
    if (line.size() < 10 || line[0] != '[') {
        return std::nullopt;
    }
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // "[12:34:56]" gives 43200 + 2040 + 56 = 45296. A line of this shape with hour 24 is refused
    // at once, not tried as the longer form.
    if (line[3] == ':' && line[6] == ':' && line[9] == ']' && digits(line, 1, 2, hours) &&
        digits(line, 4, 2, minutes) && digits(line, 7, 2, seconds)) {
        if (hours > 23 || minutes > 59 || seconds > 59) {
            return std::nullopt;
        }
        return Stamp{hours * 3600 + minutes * 60 + seconds, std::nullopt};
    }
    // The size is tested first, so that the indexes up to 18 exist.
    if (line.size() < 19 || line[11] != ' ' || line[14] != ':' || line[17] != ']' ||
        line[18] != ' ' || !digits(line, 12, 2, hours) || !digits(line, 15, 2, minutes) ||
        hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    const auto day = dateof(line.substr(1, 10));
    if (!day) {
        return std::nullopt;
    }
    return Stamp{hours * 3600 + minutes * 60, *day};
}

}  // namespace logutil::history

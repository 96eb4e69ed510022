/*
 * Turns one command line into a query on the player history and prints the rows that come back.
 * showhistory checks the options first and opens the history only then, so that a usage mistake
 * costs no wait for a database. The store picks rows by address prefix or alias part; for a subnet
 * it is asked for everything, and the rows are narrowed here. writerows then prints them in the
 * order they came, since nothing here sorts.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/commands.hpp"
#include "cli/historyframe.hpp"
#include "runtime/parallel.hpp"

namespace logutil::cli {

namespace {

// A field of the readable table: escaped for a terminal when asked.
std::string field(std::string_view bytes, bool escaped) {
    std::string out;
    if (escaped) {
        appendescaped(out, bytes);
    } else {
        out.assign(bytes);
    }
    return out;
}

// One row as a line of tsv or an object of json (after the first, with the comma before it).
void appendrow(std::string& text, const history::Row& row, Format format, bool escaped,
               bool first) {
    const auto appendtimes = [&](std::int64_t times) {
        // The longest 64-bit count, -9223372036854775808, takes 20 characters, so to_chars cannot
        // run out of room and its ptr is the end of the digits.
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, times).ptr);
    };
    if (format == Format::json) {
        text += first ? "\n{\"alias\": " : ",\n{\"alias\": ";
        appendjson(text, row.alias);
        text += ", \"address\": ";
        appendjson(text, row.address);
        text += ", \"server\": ";
        appendjson(text, row.server);
        // The help promises these names to readers of json, so a changed key needs the help
        // changed too.
        text += ", \"first seen\": \"";
        history::appendmoment(text, row.first);
        text += "\", \"last seen\": \"";
        history::appendmoment(text, row.last);
        text += "\", \"times\": ";
        appendtimes(row.times);
        text += '}';
        return;
    }
    appendtsv(text, row.alias, escaped);
    text += '\t';
    appendtsv(text, row.address, escaped);
    text += '\t';
    appendtsv(text, row.server, escaped);
    text += '\t';
    history::appendmoment(text, row.first);
    text += '\t';
    history::appendmoment(text, row.last);
    text += '\t';
    appendtimes(row.times);
    text += '\n';
}

void writerows(const std::vector<history::Row>& rows, Format format, Escape escape) {
    // automatic escapes only for a terminal, so a pipe or a file gets the bytes as they are. The
    // choice has no effect on json, as appendjson is not told of it.
    const bool escaped =
        escape == Escape::always || (escape == Escape::automatic && isterminal(stdout));
    std::string text;
    if (format != Format::list) {
        // Many rows are written in pieces on threads at once, each piece then written in turn.
        constexpr std::size_t piece = 1 << 14;
        // The division rounds up: 16384 rows make one piece, 16385 make two, and no rows make
        // none.
        std::vector<std::string> pieces((rows.size() + piece - 1) / piece);
        // Each call appends to its own string and only reads rows, so the threads need no lock.
        // The strings are written by index afterwards, so the output keeps the order of the rows
        // whichever thread ends first.
        runparallel(pieces.size(), defaultjobs(), [&](std::size_t k) {
            // min cuts the last piece short: of 20000 rows, piece 1 takes 16384 to 19999.
            for (std::size_t i = k * piece; i < std::min(rows.size(), (k + 1) * piece); ++i) {
                // i counts through all the rows, not through the piece. Row 16384, the first of
                // piece 1, so still gets its comma, and the pieces join into one valid array.
                appendrow(pieces[k], rows[i], format, escaped, i == 0);
            }
        });
        if (format == Format::json) {
            std::fputs("[", stdout);
        }
        for (const std::string& written : pieces) {
            std::fwrite(written.data(), 1, written.size(), stdout);
        }
        if (format == Format::json) {
            // A row of json ends without a line break, so one goes before the bracket; with no
            // rows the output is just [].
            std::fputs(rows.empty() ? "]\n" : "\n]\n", stdout);
        }
        return;
    } else {
        // A readable table: each column as wide as its widest field, two blanks between.
        std::vector<std::vector<std::string>> table;
        table.push_back({"alias", "address", "server", "first seen", "last seen", "times"});
        for (const history::Row& row : rows) {
            // Fields are escaped before the widths are measured, as escaping can change their
            // length.
            table.push_back({field(row.alias, escaped), field(row.address, escaped),
                             field(row.server, escaped), history::formatmoment(row.first),
                             history::formatmoment(row.last), std::to_string(row.times)});
        }
        // One width for each heading. A new column needs this number, the headings and the row
        // above changed together, as the loops index widths by the column.
        std::vector<std::size_t> widths(6, 0);
        // The line of headings is measured too, so a column is at least as wide as its heading.
        for (const auto& line : table) {
            for (std::size_t c = 0; c < line.size(); ++c) {
                widths[c] = std::max(widths[c], line[c].size());
            }
        }
        for (const auto& line : table) {
            for (std::size_t c = 0; c < line.size(); ++c) {
                text += line[c];
                // The last field gets no padding, so lines do not end in blanks.
                if (c + 1 == line.size()) {
                    break;
                }
                // In a column 8 wide, "alias" is followed by 8 - 5 + 2 = 5 blanks. The subtraction
                // cannot wrap below zero, as the width is the largest size found in these same
                // lines.
                text.append(widths[c] - line[c].size() + 2, ' ');
            }
            text += '\n';
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int showhistory(const Arguments& arguments) {
    const auto chosen = format(arguments, "history");
    const auto escape = escaping(arguments, "history");
    if (!chosen || !escape) {
        return usageerror;
    }
    if (!arguments.operands.empty()) {
        return usage("history", "unexpected argument '" + arguments.operands.front() + "'");
    }
    const std::string listpath = arguments.value("list");
    if (!arguments.has("history") && listpath.empty()) {
        return usage("history", "give the IP list (--list FILE) or the history (--history DB)");
    }
    // The default history lies beside the list's file, and standard input has no such place. With
    // --history given the question does not arise.
    if (!arguments.has("history") && listpath == "-") {
        return usage("history", "the IP list must be a file, not standard input (--list -)");
    }
    std::optional<PairFilter> filter;
    if (!pairfilter(arguments, "history", filter)) {
        return usageerror;
    }
    // pairfilter has two ways to give no filter: false for a wrong option, handled above, and true
    // with filter left empty when none was given.
    if (!filter) {
        return usage("history", "give one of --ip, --alias and --subnet");
    }
    std::optional<history::Moment> since;
    if (!dateoption(arguments, "history", "since", since)) {
        return usageerror;
    }
    const auto place = historyplace(arguments, "history", listpath);
    if (!place) {
        return usageerror;
    }
    // A missing history ends as a file error, so that a script can tell it from a history in which
    // nothing matches.
    if (!history::present(*place)) {
        message(shownhistory(*place), "cannot read the history", "there is no history");
        return fileerror;
    }
    const auto store =
        openhistory(*place, history::Access::read, std::chrono::seconds(10), listpath);
    // openhistory was called without its empty argument, so it has already reported whatever made
    // it return null.
    if (store == nullptr) {
        return fileerror;
    }
    history::Query query;
    query.since = since;
    if (arguments.has("server")) {
        query.server = arguments.value("server");
    }
    // mode is looked at only when there is no subnet, so this test has to come first.
    if (filter->subnet) {
        query.by = history::Query::By::everything;
    } else if (*filter->mode == SearchMode::byaddress) {
        query.by = history::Query::By::addressprefix;
        query.text = filter->entry;
    } else {
        query.by = history::Query::By::aliaspart;
        query.text = filter->entry;
    }
    std::vector<history::Row> rows;
    if (!store->rows(query, rows)) {
        message(shownhistory(*place), "cannot read the history", store->problem());
        return fileerror;
    }
    // Erasing keeps the order of the rows that stay. It has to come before the test for no rows
    // below, which decides the status.
    if (filter->subnet) {
        std::erase_if(
            rows, [&](const history::Row& row) { return !filter->subnet->contains(row.address); });
    }
    // Called for no rows as well: list then prints its headings alone, json an empty array and tsv
    // nothing.
    writerows(rows, *chosen, *escape);
    if (rows.empty()) {
        message(shownhistory(*place), "no sighting matches '" + filter->entry + "'");
        return finish(nothingfound);
    }
    return finish(done);
}

// The backslashes are doubled for C++: the help shows two backslashes, then \t, \r and \n, as they
// stand in the output.
constexpr const char* historyformats =
    "  -f, --format FORMAT  list (the default): a table with a line of headings; tsv: a line a\n"
    "                       row, its fields split by TAB, with \\\\, \\t, \\r and \\n escaped;\n"
    "                       json: an array of objects, each byte shown as the window shows it\n"
    "                       (Windows-1252)\n";

// A letter of 0 stands for an option with a long name only; the last field says whether a value
// follows.
constexpr OptionRule options[] = {{"list", 'l', true}, historyoption,         {"server", 0, true},
                                  {"since", 0, true},  {"format", 'f', true}, {"help", 'h', false}};

}  // namespace

// The fields go by position, so their order must follow that of Command.
const Command historycommand = {
    "history",
    "history --list FILE (--alias TEXT | --ip TEXT | --subnet NETWORK)",
    "print when and on which server the player history\nsaw the pairs that match",
    "Usage: talvo-logutil-cli history (--list FILE | --history DB) (--alias TEXT | --ip TEXT |\n"
    "       --subnet NETWORK) [--server NAME] [--since DATE] [OPTION]...\n",
    "Prints what the player history holds of the pairs that match, chosen as search chooses\n"
    "them: for each alias, address and server, when it was first and last seen and on how\n"
    "many connect lines. The newest last sighting comes first, then alias, address and server\n"
    "in byte order. In tsv: alias, address, server, first seen, last seen, times, the times as\n"
    "YYYY-MM-DD HH:MM:SS; in json, objects with those names. Status 1 when nothing matches, 3\n"
    "when the history cannot be read.\n"
    "\n"
    "  -l, --list FILE      the IP list whose history (FILE.history) is read\n"
    "      --server NAME    the rows of that server alone\n"
    "      --since DATE     the rows last seen on DATE (YYYY-MM-DD) or later\n",
    options,
    showhistory,
    true,
    false,
    historyformats,
    true,
};

}  // namespace logutil::cli

#include "files/logline.hpp"
#include "pairs/distinctpairs.hpp"
#include "runtime/text.hpp"
#include "workspace/workspace.hpp"

namespace logutil {

namespace {
constexpr int logfile = 1;
}

void Workspace::loadlogfile() {
    logloaded = 0;
    if (logfilepath.empty() || comparetext(logfilepath, refusedpath) == 0) {
        dialogs_.showmessage(
            "The Path you have entered for the Log File is incomplete, Please Re-Enter.");
        return;
    }
    controls_.setindicator("Opening File Please Wait..");
    const char* couldnotopen =
        "The Log File you have specified could not be opened, Please enter a different path, "
        "and retry.";
    if (!files_.openfile(logfile, logfilepath, FileMode::input)) {
        dialogs_.showmessage(couldnotopen);
        return;
    }
    if (files_.filelength(logfile) <= 0) {
        dialogs_.showmessage(
            "The Log File you have specified is empty, Please enter a different path, and retry.");
        files_.closefile(logfile);
        return;
    }

    // Only lines that hold the marker where an alias may stand can be accepted, so the reader
    // searches the file for the marker and looks at those lines alone. Repeated pairs are dropped
    // as they are read: duplicate removal would drop them anyway, and a big log repeats the same
    // few pairs many thousand times. A line without "(" as its 20th character is passed over as
    // it streams past, so a run of bytes without a line end (what a log rotated by copying and
    // truncating starts with) costs no more than a block. The last line counts only with its line
    // end: the server may still be writing it.
    DistinctPairs pairs;
    LineReader& reader = *files_.reader(logfile);
    const LineReader::Wanted connectionlines{aliasstart - 1, '(', true};
    std::string_view line;
    std::size_t marker;
    while (reader.readlinewith(connectionmarker, aliasstart, line, marker, connectionlines)) {
        if (const auto pair = parseconnectionline(line, marker)) {
            pairs.add(pair->alias, pair->address);
        }
    }
    if (files_.readfailed(logfile)) {
        dialogs_.showmessage(couldnotopen);
        files_.closefile(logfile);
        return;
    }

    logloaded = 1;
    if (listloaded == 1) {
        controls_.setenabled(Button::writebutton, true);
        controls_.setenabled(Button::Combinebutton, true);
    }
    controls_.setenabled(Button::displaylogval, true);
    controls_.setindicator("Log File Loaded");
    // The distinct pairs come out ordered by alias and then by address: what sorting the pairs
    // read by alias and removing duplicates leaves, at a small part of the cost of sorting them
    // with sortpairs and going through them again.
    pairs.takesorted(loggedaliases, loggedips);
    loggedcount = slotcount(loggedaliases) - 1;
    controls_.setindicator("Log File Sorted");
    // Duplicate removal keeps no pair that equals the empty slot after the last one: an empty
    // alias with an empty address is dropped when no other pair stands beside it.
    if (loggedcount == 1 && loggedaliases[0].empty() && loggedips[0].empty()) {
        loggedcount = 0;
        recreate(loggedaliases, 0);
        recreate(loggedips, 0);
    }
    controls_.setindicator("Duplicate Log Values Removed");
    files_.closefile(logfile);
}

}  // namespace logutil

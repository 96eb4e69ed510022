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

    // Repeated pairs are dropped as they are read: duplicate removal would drop them anyway, and
    // a big log repeats the same few pairs many thousand times.
    DistinctPairs pairs;
    while (!files_.atendoffile(logfile)) {
        if (const auto pair = parseconnectionline(files_.readline(logfile))) {
            pairs.add(pair->alias, pair->address);
        }
    }
    if (files_.readfailed(logfile)) {
        dialogs_.showmessage(couldnotopen);
        files_.closefile(logfile);
        return;
    }
    const std::int32_t k = pairs.count();
    if (k > 0) {
        loggedaliases = pairs.takealiases();
        loggedips = pairs.takeaddresses();
    }

    loggedcount = k;
    logloaded = 1;
    if (listloaded == 1) {
        controls_.setenabled(Button::writebutton, true);
        controls_.setenabled(Button::Combinebutton, true);
    }
    controls_.setenabled(Button::displaylogval, true);
    controls_.setindicator("Log File Loaded");
    const std::int32_t first = 0;
    const std::int32_t last = loggedcount - 1;
    sortpairs(loggedaliases, first, last, loggedips);
    controls_.setindicator("Log File Sorted");
    removeduplicates(loggedaliases, loggedips, loggedcount);
    controls_.setindicator("Duplicate Log Values Removed");
    files_.closefile(logfile);
}

}  // namespace logutil

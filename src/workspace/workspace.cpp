/*
 * Sets the workspace to its defaults, shows its pair lists in the window and checks the two path
 * boxes against each other. The display commands go through guarded(), which runs the private step
 * that does the work. reset() and pathchanged() meet in the resetting flag: writing a path box
 * calls pathchanged() again from inside the write, and the flag tells it to take the text
 * unchecked.
 */
#include "workspace/workspace.hpp"

#include "runtime/text.hpp"
#include "workspace/messages.hpp"

namespace logutil {

// The two interfaces are kept as references, so both must outlive the workspace. The paths stay
// empty until Form_Load runs.
Workspace::Workspace(Controls& controls, Dialogs& dialogs, std::chrono::milliseconds listwait)
    : controls_(controls), dialogs_(dialogs), listlockwait_(listwait) {}

void Workspace::Form_Load() {
    logfilepath = defaultlogfilepath;
    iplistpath = defaultiplistpath;
    listcount = 0;
    loggedcount = 0;
    resetting = 0;
}

void Workspace::reset() {
    // No command leaves a file open, so there is none to close.
    logloaded = 0;
    // Both flags, what is known of the files and the path of the loaded list go together, so
    // nothing of an earlier load counts after a reset.
    listloaded = 0;
    lastlog_ = FileIdentity();
    knownlists_.clear();
    loadedlist_.clear();
    controls_.setlist(ListBox::aliaswindow, StringSequence(), 0);
    controls_.setlist(ListBox::ipwindow, StringSequence(), 0);
    controls_.setindicator({});
    iplistpath = defaultiplistpath;
    logfilepath = defaultlogfilepath;
    loggedcount = 0;
    listcount = 0;
    // Each setpathtext below may call pathchanged at once. With the flag up it stores the text
    // without comparing it, so a reset cannot raise the message about equal paths.
    resetting = 1;
    controls_.setpathtext(PathBox::logfilepathwindow, logfilepath);
    controls_.setpathtext(PathBox::iplistpathwindow, iplistpath);
    resetting = 0;
    listaliases.clear();
    listips.clear();
    loggedaliases.clear();
    loggedips.clear();
    // These five need loaded data. The two load buttons, Reset and Exit are left as they are.
    for (const Button button : {Button::displaylogval, Button::writebutton, Button::Combinebutton,
                                Button::searchbutton, Button::displaylist}) {
        controls_.setenabled(button, false);
    }
}

// Both boxes get the same count, so row n of one belongs to row n of the other.
void Workspace::showpairs(const PairList& pairs, const std::string& caption) {
    controls_.setlist(ListBox::aliaswindow, pairs.aliases, pairs.count);
    controls_.setlist(ListBox::ipwindow, pairs.addresses, pairs.count);
    controls_.setindicator(caption);
}

void Workspace::displayloggedvalues() {
    guarded(&Workspace::showlogged);
}

void Workspace::displayiplist() {
    guarded(&Workspace::showlist);
}

void Workspace::showlogged() {
    showpairs(logged(), messages::loggedshown);
}

void Workspace::showlist() {
    showpairs(list(), messages::listshown);
}

void Workspace::exit() {
    controls_.endprogram();
}

void Workspace::pathchanged(PathBox box, const std::string& text) {
    const bool logbox = box == PathBox::logfilepathwindow;
    std::string& own = logbox ? logfilepath : iplistpath;
    const std::string& other = logbox ? iplistpath : logfilepath;
    // If the IP list path is typed into the log box, the texts compare equal, the message appears
    // and the log path becomes refusedpath.
    if (comparetext(text, other) != 0 || resetting != 0) {
        own = text;
        return;
    }
    dialogs_.showmessage(messages::samepath);
    // Stored before the box is written, so the field is right even when the box already reads this
    // text and raises no change.
    own = refusedpath;
    // The box raises its change again, nested, unless it already reads the refused path.
    controls_.setpathtext(box, own);
}

}  // namespace logutil

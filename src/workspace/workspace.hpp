#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pairs/pairlist.hpp"
#include "pairs/search.hpp"
#include "pairs/sortpairs.hpp"
#include "runtime/filelock.hpp"
#include "runtime/filereader.hpp"
#include "runtime/regularfile.hpp"
#include "workspace/controls.hpp"
#include "workspace/dialogs.hpp"

namespace logutil {

namespace testing {
struct WorkspaceAccess;
}

inline constexpr const char* defaultlogfilepath = "c:\\logs\\";
inline constexpr const char* defaultiplistpath = "c:\\logs\\iplist.txt";
// What a path box holds after refusing a path equal to the other one; both loads refuse it.
inline constexpr const char* refusedpath = "c:\\";

// How long Over-Write waits, with the busy pointer, for another program to finish its change of
// the list: a merge takes a moment; longer, and the user is told instead of left waiting.
inline constexpr std::chrono::milliseconds listlockwait(3000);

// A row of the player history of one alias: where and when it was seen, the times as
// "YYYY-MM-DD HH:MM:SS".
struct PlayerSighting {
    std::string server;
    std::string address;
    std::string first;
    std::string last;
    std::int64_t times = 0;
};

// Everything the utility knows between two user actions, and the commands that work on it.
// The window owns one for its whole life and runs each command on it; the commands write their
// results into the window through Controls and ask the user through Dialogs.
class Workspace {
public:
    Workspace(Controls& controls, Dialogs& dialogs,
              std::chrono::milliseconds listwait = listlockwait);

    // The window's Load event: the defaults.
    void Form_Load();

    // The commands, one a button.
    void loadlogfile();
    void loadiplist();
    void displayloggedvalues();
    void combine();
    void overwriteiplist();
    void displayiplist();
    void searchiplist();
    void reset();
    void exit();

    // Show Linked Pairs of the list boxes: the pairs of shown linked to the alias, in both boxes,
    // and how many on the status label. The fields are left as they are.
    void showlinkedpairs(const PairList& shown, const std::string& alias);

    // Whether there is a player history beside the IP list loaded last (none before a load or
    // after Reset): the file named after the list with ".history" added.
    bool hasplayerhistory() const;
    // Show Player History of the list boxes: the history's rows of the alias, newest first. It
    // only reads, and never waits for a merge that is writing the history. False, with the
    // reason, when the history cannot be read.
    bool playerhistory(const std::string& alias, std::vector<PlayerSighting>& rows,
                       std::string& problem) const;

    // The change event of a path box, with the box's new text: the path check.
    void pathchanged(PathBox box, const std::string& text);

private:
    // Tests and the benchmark read the state through this one door, defined beside them.
    friend struct testing::WorkspaceAccess;

    // The state, which only the commands change.
    StringSequence listaliases;
    StringSequence listips;
    StringSequence loggedaliases;
    StringSequence loggedips;
    std::int32_t loggedcount = 0;
    std::int32_t listcount = 0;
    std::int16_t resetting = 0;
    std::int16_t listloaded = 0;
    std::int16_t logloaded = 0;
    std::string logfilepath;
    std::string iplistpath;

    // Runs the steps of a command. When memory runs out, the user is told and the command ends:
    // each command builds its results whole before it hands any of them over, so nothing has
    // changed then but the flag a load clears first (loadflag), which is put back.
    void guarded(void (Workspace::*steps)(), std::int16_t* loadflag = nullptr);
    void loadlogsteps();
    void loadliststeps();
    void combinesteps();
    void overwritesteps();
    void searchsteps();
    void showlogged();
    void showlist();

    // The logged values and the IP list as pair lists; copies that cost nothing.
    PairList logged() const { return PairList{loggedaliases, loggedips, loggedcount}; }
    PairList list() const { return PairList{listaliases, listips, listcount}; }
    // A load's pairs as the workspace's fields hold them: the pairs, then one empty spare slot.
    static PairList withspareslot(PairList pairs);
    // Such pairs into the fields, which nothing can stop half-way.
    static void handover(PairList&& pairs, StringSequence& aliases, StringSequence& addresses,
                         std::int32_t& count) noexcept;

    // The start of both loads: the path check, then the status text; false, after the message,
    // when the load stops there.
    bool startload(const std::string& path, const char* incomplete);
    // The end of both loads: the load's flag, the commands that need both loads once the other
    // is in too, then the load's own commands.
    void markloaded(std::int16_t& flag, std::int16_t otherflag, std::initializer_list<Button> own);
    // Asks until an entry passes the mode's check; Cancel gives the empty text, which never does.
    std::string askentry(SearchMode mode);
    void showpairs(const PairList& pairs, const std::string& caption);

    Controls& controls_;
    Dialogs& dialogs_;
    std::chrono::milliseconds listlockwait_;
    // The log the logged values were last read from: Over-Write never writes over it, whatever
    // the log path box holds now.
    FileIdentity lastlog_;
    // The IP list files read or written since the last Reset, each as it was then, known by the
    // place it stands in (not by the text of its path). Over-Write never replaces one that
    // another program has changed since: the pairs that program added would be lost, as the
    // logged values lack them.
    struct ListFile {
        std::optional<FilePlace> place;
        FileStamp stamp;
    };
    std::vector<ListFile> knownlists_;
    // The IP list loaded last, whose player history the list boxes show.
    std::string loadedlist_;
    // True when a known list stands in place, or is the file found there (by another name), and
    // has changed since; found is the file there now, none when there is none.
    bool changedsinceknown(const std::optional<FilePlace>& place,
                           const std::optional<FileStamp>& found) const;
    // Remembers the file in place as it is now, in place of what was known of it.
    void remember(const std::optional<FilePlace>& place, const FileStamp& file);
};

}  // namespace logutil

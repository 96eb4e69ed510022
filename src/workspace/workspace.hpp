#pragma once

#include <cstdint>
#include <string>

#include "pairs/sortpairs.hpp"
#include "runtime/dialogs.hpp"
#include "runtime/textfiles.hpp"
#include "workspace/controls.hpp"
#include "workspace/sequence.hpp"

namespace logutil {

inline constexpr const char* defaultlogfilepath = "c:\\logs\\";
inline constexpr const char* defaultiplistpath = "c:\\logs\\iplist.txt";
// What a path box holds after refusing a path equal to the other one; both loads refuse it.
inline constexpr const char* refusedpath = "c:\\";

// Everything the utility knows between two user actions, and the commands that work on it.
// The window owns one for its whole life and runs each command on it; the commands write their
// results into the window through Controls and ask the user through Dialogs.
class Workspace {
public:
    Workspace(Controls& controls, Dialogs& dialogs);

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

    // The window's Load event: the defaults.
    void Form_Load();

    // The commands, one a button, filed with the subsystem that owns them.
    void loadlogfile();  // files/logreader.cpp
    void loadiplist();   // files/iplistfile.cpp
    void displayloggedvalues();
    void combine();          // pairs/combine.cpp
    void overwriteiplist();  // files/iplistfile.cpp
    void displayiplist();
    void searchiplist();  // pairs/search.cpp
    void reset();
    void exit();

    // The change event of a path box, with the box's new text: the path check.
    void pathchanged(PathBox box, const std::string& text);

    // Turns alias-ordered pairs into the logged values without repeated pairs.
    void removeduplicates(StringSequence& aliases, StringSequence& addresses,
                          const std::int32_t& count);

    // Sorts keys[lo..hi] in text order, moving companions in step. Not stable.
    static void sortpairs(StringSequence& keys, std::int32_t lo, std::int32_t hi,
                          StringSequence& companions) {
        logutil::sortpairs(keys, lo, hi, companions);
    }

    TextFiles& files() { return files_; }

private:
    void displaypairs(const StringSequence& aliases, const StringSequence& addresses,
                      std::int32_t count, const std::string& caption);

    Controls& controls_;
    Dialogs& dialogs_;
    TextFiles files_;
};

}  // namespace logutil

// Runs the real commands of the Workspace on given files, with no window, and prints for each its
// wall time and the peak resident memory of the process. Each result is checked against a plain
// reading of the same files before its time is printed. One command a process, so that the peak
// memory belongs to that command (and to the loads it needs).
//
//   logutil_bench load LOG                     Load Log File
//   logutil_bench list LIST                    Load IP List
//   logutil_bench search LIST ip|alias TEXT    Search IP List, after loading the list
//   logutil_bench combine LOG LIST             Add IP List to Logged Values, after both loads
//   logutil_bench write LOG LIST OUT           writes to OUT what Over-Write Values to IP List
//                                              writes after both loads and the combining
//   logutil_bench window LOG LIST [ALIASPART]  the window's list boxes (see window.cpp)
//   logutil_bench folder DIR COUNT             typing a path into a folder of COUNT files
//   logutil_bench sqlitefloor LOG HISTORY COPY ALIASPART
//                                              SQLite alone on the player history's work (see
//                                              sqlitefloor.cpp); COPY is a copy of HISTORY that
//                                              it changes
//
// Output: one line "result NAME SECONDS PEAKKB COUNT" per timed command, COUNT being the number of
// pairs the command left or found. load, list and combine run their command twice, the second
// time ("...again") in the same process once the first one's memory is given back, as a window
// does after its first commands: the second reads the same files into memory the process has used
// before, where the first pays for the system's first touch of every page it fills. Right after
// the first run of list and combine, the same process touches as much fresh memory as the command
// took ("...touch"), which is what that first touch costs at that moment.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "measure.hpp"
#include "recorder.hpp"
#include "reference.hpp"
#include "runtime/largepages.hpp"
#include "sqlitefloor.hpp"
#include "support/workspace.hpp"
#include "window.hpp"
#include "workspace/workspace.hpp"

namespace logutil::bench {

namespace {

struct Bench {
    RecordingControls controls;
    ScriptedDialogs dialogs;
    Workspace workspace{controls, dialogs};

    Bench() { workspace.Form_Load(); }
};

// The rows a list box was given.
std::vector<std::string> linesof(const StringSequence& texts, std::int32_t count) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < count; ++i) {
        lines.emplace_back(texts[i]);
    }
    return lines;
}

bool fail(const std::string& what) {
    std::fprintf(stderr, "logutil_bench: %s\n", what.c_str());
    return false;
}

bool nomessages(const Bench& b) {
    return b.dialogs.messages.empty() || fail("the command showed: " + b.dialogs.messages[0]);
}

// The logged values as the fields hold them: the pairs, then one empty spare slot.
bool checklogged(const Workspace& w, const Pairs& expected) {
    const testing::WorkspaceAccess::Fields f = testing::state(w);
    const std::size_t slots = static_cast<std::size_t>(f.loggedcount) + 1;
    if (f.loggedaliases.size() != slots || f.loggedips.size() != slots ||
        !f.loggedaliases.back().empty() || !f.loggedips.back().empty()) {
        return fail("the logged values do not end in one empty spare slot");
    }
    if (testing::loggedpairs(w) != expected) {
        return fail("the logged values differ from the reference (" +
                    std::to_string(f.loggedcount) + " pairs, reference " +
                    std::to_string(expected.size()) + ")");
    }
    return true;
}

void report(const char* name, const Measured& m, std::size_t count) {
    std::printf("result %s %.6f %ld %zu\n", name, m.seconds, m.peakkb, count);
}

bool loadlog(Bench& b, const std::string& path) {
    testing::setlogfilepath(b.workspace, path);
    b.workspace.loadlogfile();
    return nomessages(b) &&
           (testing::state(b.workspace).logloaded == 1 || fail("the log was not loaded"));
}

bool loadlist(Bench& b, const std::string& path) {
    testing::setiplistpath(b.workspace, path);
    b.workspace.loadiplist();
    return nomessages(b) &&
           (testing::state(b.workspace).listloaded == 1 || fail("the IP list was not loaded"));
}

// What a command pays for memory it is the first to use: as many bytes, taken as the lists take
// their slots, one byte of every page written; given back once timed.
Measured firsttouch(long kib) {
    const std::size_t bytes = static_cast<std::size_t>(std::max(kib, 1L)) * 1024;
    void* memory = nullptr;
    const Measured m = measure([&] {
        memory = resizelarge(nullptr, 0, bytes);
        auto* page = static_cast<volatile char*>(memory);
        for (std::size_t at = 0; at < bytes; at += 4096) {
            page[at] = 1;
        }
    });
    resizelarge(memory, bytes, 0);
    return m;
}

// The second run follows the first one's end at once, so that the memory it gave back is still
// the process's to use again; the reference is read once, after the first.
bool runload(const std::string& log) {
    Pairs expected;
    for (const bool again : {false, true}) {
        Bench b;
        bool loaded = false;
        const Measured m = measure([&] { loaded = loadlog(b, log); });
        if (!loaded || (!again && !referencelog(log, expected)) ||
            !checklogged(b.workspace, expected)) {
            return false;
        }
        report(again ? "loadlogfileagain" : "loadlogfile", m, expected.size());
    }
    return true;
}

bool runlist(const std::string& list) {
    Pairs expected;
    for (const bool again : {false, true}) {
        Bench b;
        bool loaded = false;
        const Measured m = measure([&] { loaded = loadlist(b, list); });
        const Measured touched = again ? Measured{} : firsttouch(m.growthkb);
        const Workspace& w = b.workspace;
        if (!loaded || (!again && !referencelist(list, expected))) {
            return false;
        }
        const testing::WorkspaceAccess::Fields f = testing::state(w);
        if (testing::listpairs(w) != expected || f.listaliases.size() != expected.size() + 1 ||
            f.listips.size() != expected.size() + 1) {
            return fail("the IP list differs from the reference");
        }
        report(again ? "loadiplistagain" : "loadiplist", m, expected.size());
        if (!again) {
            // The memory the list took: the peak field holds the KiB added.
            std::printf("result loadiplistmemory 0 %ld %zu\n", m.growthkb, expected.size());
            report("loadiplisttouch", touched, expected.size());
        }
    }
    return true;
}

bool runsearch(const std::string& list, const std::string& mode, const std::string& text) {
    Bench b;
    if (!loadlist(b, list)) {
        return false;
    }
    const bool byaddress = mode == "ip";
    b.controls.option1 = byaddress;
    b.dialogs.answers.push_back(text);
    const Measured m = measure([&] { b.workspace.searchiplist(); });
    if (!nomessages(b)) {
        return false;
    }
    // Every entry whose address starts with the text, or whose alias holds it, each as often as
    // it stands in the list, ordered by that key.
    Pairs expected;
    for (const Pair& entry : testing::listpairs(b.workspace)) {
        if (byaddress ? entry.second.starts_with(text)
                      : entry.first.find(text) != std::string::npos) {
            expected.push_back(entry);
        }
    }
    const std::vector<std::string> aliases = linesof(b.controls.lists[0], b.controls.counts[0]);
    const std::vector<std::string> addresses = linesof(b.controls.lists[1], b.controls.counts[1]);
    if (aliases.size() != expected.size() || addresses.size() != expected.size()) {
        return fail("the search found " + std::to_string(aliases.size()) + " entries, reference " +
                    std::to_string(expected.size()));
    }
    const std::vector<std::string>& keys = byaddress ? addresses : aliases;
    Pairs shown;
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        shown.emplace_back(aliases[i], addresses[i]);
    }
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    if (!std::is_sorted(keys.begin(), keys.end()) || shown != expected) {
        return fail("the search result differs from the reference");
    }
    report(byaddress ? "searchbyip" : "searchbyalias", m, expected.size());
    return true;
}

bool runcombine(const std::string& log, const std::string& list) {
    Pairs expected;
    for (const bool again : {false, true}) {
        Bench b;
        if (!loadlog(b, log) || !loadlist(b, list)) {
            return false;
        }
        Workspace& w = b.workspace;
        if (!again) {
            // Every pair of both sets, each once, in order.
            expected = testing::loggedpairs(w);
            const Pairs entries = testing::listpairs(w);
            expected.insert(expected.end(), entries.begin(), entries.end());
            expected = distinct(std::move(expected));
        }
        const Measured m = measure([&] { w.combine(); });
        const Measured touched = again ? Measured{} : firsttouch(m.growthkb);
        if (!nomessages(b) || !checklogged(w, expected)) {
            return false;
        }
        report(again ? "combineagain" : "combine", m, expected.size());
        if (!again) {
            // The memory the combining added: the peak field holds the KiB.
            std::printf("result combinememory 0 %ld %zu\n", m.growthkb, expected.size());
            report("combinetouch", touched, expected.size());
        }
    }
    return true;
}

// The IP list that Over-Write Values to IP List writes after adding the list to the log's values:
// an input for combining with a list already in order.
bool runwrite(const std::string& log, const std::string& list, const std::string& out) {
    Bench b;
    if (!loadlog(b, log) || !loadlist(b, list)) {
        return false;
    }
    b.workspace.combine();
    testing::setiplistpath(b.workspace, out);
    b.workspace.overwriteiplist();
    return nomessages(b);
}

int usage() {
    std::fprintf(stderr,
                 "usage: logutil_bench load LOG\n"
                 "       logutil_bench list LIST\n"
                 "       logutil_bench search LIST ip|alias TEXT\n"
                 "       logutil_bench combine LOG LIST\n"
                 "       logutil_bench write LOG LIST OUT\n"
                 "       logutil_bench window LOG LIST [ALIASPART]\n"
                 "       logutil_bench folder DIR COUNT\n"
                 "       logutil_bench sqlitefloor LOG HISTORY COPY ALIASPART\n");
    return 2;
}

}  // namespace

}  // namespace logutil::bench

int main(int argc, char** argv) {
    using namespace logutil::bench;
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const std::string mode = args.empty() ? "" : args[0];
    try {
        bool ok;
        if (mode == "load" && args.size() == 2) {
            ok = runload(args[1]);
        } else if (mode == "list" && args.size() == 2) {
            ok = runlist(args[1]);
        } else if (mode == "search" && args.size() == 4 &&
                   (args[2] == "ip" || args[2] == "alias")) {
            ok = runsearch(args[1], args[2], args[3]);
        } else if (mode == "combine" && args.size() == 3) {
            ok = runcombine(args[1], args[2]);
        } else if (mode == "write" && args.size() == 4) {
            ok = runwrite(args[1], args[2], args[3]);
        } else if (mode == "sqlitefloor" && args.size() == 5) {
            ok = runsqlitefloor(args[1], args[2], args[3], args[4]);
        } else if (mode == "window" && (args.size() == 3 || args.size() == 4)) {
            return runwindow(argc, argv, args[1], args[2], args.size() == 4 ? args[3] : "ar");
        } else if (mode == "folder" && args.size() == 3) {
            return runfolder(argc, argv, args[1], std::stoi(args[2]));
        } else {
            return usage();
        }
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "logutil_bench: %s\n", e.what());
        return 1;
    }
}

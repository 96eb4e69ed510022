#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/historyframe.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "files/iplistfile.hpp"
#include "files/listupdate.hpp"
#include "files/logfollower.hpp"
#include "files/logline.hpp"
#include "history/logrecording.hpp"
#include "pairs/combine.hpp"
#include "pairs/distinctpairs.hpp"
#include "pairs/watchedlinks.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "runtime/regularfile.hpp"

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawnp so that the
// alert programs get the environment of the watch.
extern char** environ;

namespace logutil::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What the watch hands on: at most this many programs at once, each stopped after its time, and
// at most so many alerts waiting for one to end.
constexpr std::size_t mostprograms = 4;
// Counted from the start of a program: SIGTERM at 60 seconds, and SIGKILL from 65 seconds on if it
// has not ended by then.
constexpr auto programtime = std::chrono::seconds(60);
constexpr auto programgrace = std::chrono::seconds(5);
constexpr std::size_t mostwaiting = 256;
// The list is merged into at most once in this time, and waited for at most so long.
constexpr auto mergeevery = std::chrono::seconds(60);
// While a merge waits for the lock, the loop neither reads the log nor tends programs, so this
// wait is short. The last merge has nothing left to hold up and no later merge to fall back on, so
// it may wait longer.
constexpr auto mergewait = std::chrono::seconds(5);
constexpr auto lastmergewait = std::chrono::seconds(30);

// A signal's arrival, written into a pipe the loop waits on beside the log.
int signalpipe[2] = {-1, -1};
// Written in the handler and read in the loop: volatile sig_atomic_t is what the language allows
// for that without a lock.
volatile std::sig_atomic_t stopping = 0;

// Does only what is allowed inside a signal handler: it sets the flag and calls write. The flag is
// set before the byte is written, so a loop woken by the byte finds it set. SIGCHLD leaves the
// flag alone and merely wakes the loop, which then collects the ended program.
void onsignal(int signal) {
    if (signal == SIGTERM || signal == SIGINT) {
        stopping = 1;
    }
    // The handler can run between a failed call and the reading of its errno, which the write
    // below could otherwise change.
    const int saved = errno;
    const char byte = 0;
    // A failed write on a full pipe loses nothing: bytes already wait there, and one is enough to
    // wake the loop.
    [[maybe_unused]] const ssize_t ignored = ::write(signalpipe[1], &byte, 1);
    errno = saved;
}

bool catchsignals() {
    // O_NONBLOCK keeps the handler from hanging on a full pipe and lets drainsignals stop at an
    // empty one. O_CLOEXEC keeps the pipe out of the alert programs.
    if (::pipe2(signalpipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads of the log and the lists go on instead of failing with EINTR. poll is
    // interrupted all the same, and the pipe covers a signal that comes just before it.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGCHLD, &action, nullptr) == 0;
}

// Empties the pipe so that the next poll can sleep. The bytes carry no meaning: stopping tells of
// a stop, and waitpid tells which programs ended, so several signals may safely count as one wake.
void drainsignals() {
    char bytes[64];
    while (::read(signalpipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Which file a path names and how it stood when last read, to tell when it changed.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    // A path that stat cannot read gives the default stamp. Two such stamps are equal, so a file
    // that stays missing counts as unchanged and is not tried again every second.
    static Stamp of(const std::string& path) {
        Stamp stamp;
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            stamp = Stamp{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
        }
        return stamp;
    }
    // Device and inode show a new file renamed into place, even one of the same size; size and the
    // time in nanoseconds show a file rewritten where it stands.
    bool operator==(const Stamp& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The aliases of a watch list: one a line, as the bytes stand; empty lines are skipped. False,
// with the reason, when it cannot be read.
bool readwatchlist(const std::string& path, std::vector<std::string>& aliases,
                   std::string& reason) {
    std::FILE* file = openregularfile(path, FileMode::input);
    if (file == nullptr) {
        // A null file with errno 0 is taken to mean that the path names something other than a
        // regular file, for which the system has no error text.
        reason = errno != 0 ? std::strerror(errno) : "it is not a regular file";
        return false;
    }
    std::string text;
    char block[1 << 14];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        text.append(block, got);
    }
    // fread returns 0 both at the end and on an error, so ferror must be asked, and before fclose
    // ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        reason = "a read failed";
        return false;
    }
    // Cleared only once the whole file is read: after a failure the caller's aliases are as they
    // were.
    aliases.clear();
    for (std::size_t at = 0; at < text.size();) {
        // Either byte ends a line, so "a\r\nb" gives "a" at 0 to 1, an empty piece between \r and
        // \n that is skipped, and "b". Without a last line end, find_first_of gives npos, which
        // min turns into the end of the text.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (end > at) {
            aliases.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return true;
}

// The time a connection was seen, in the local time with its offset from UTC (RFC 3339).
std::string timenow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // "+0100" is written "+01:00".
    std::string shown(text);
    // The text is 24 characters long with its offset, so the colon goes in at 22, before the two
    // digits of the minutes.
    if (shown.size() >= 5) {
        shown.insert(shown.size() - 2, ":");
    }
    return shown;
}

// Appends a name for the list and tsv formats: escaped for a terminal where escaping says so.
void appendname(std::string& out, std::string_view bytes, bool escaped, bool tsv) {
    // In tsv a tab inside a name would start a new column, so it is written as \t, and a backslash
    // is doubled so that the two can be told apart again. This holds whether or not escaping is
    // on, and comes first, so these two bytes are not escaped twice.
    for (const char c : bytes) {
        if (tsv && (c == '\\' || c == '\t')) {
            out += c == '\t' ? "\\t" : "\\\\";
        } else if (escaped) {
            appendescaped(out, {&c, 1});
        } else {
            out += c;
        }
    }
}

// The programs run for alerts: each without a shell, its words given as they stand, so that no
// byte of a name can become a command; at most mostprograms at once, the others waiting.
class Programs {
public:
    explicit Programs(std::string program) : program_(std::move(program)) {}

    // Puts the alert at the end of the queue and starts what fits, so programs start in the order
    // of their alerts. With 256 already waiting, the new alert is dropped with a message, which
    // keeps a burst of connections from filling the memory. The first word must be the alias,
    // since the messages name it.
    void run(std::vector<std::string> words) {
        if (waiting_.size() >= mostwaiting) {
            message(program_, "not run for " + words.front(),
                    counted(static_cast<std::int64_t>(waiting_.size()), "alert", "alerts") +
                        " already wait for a program to end");
            return;
        }
        waiting_.push_back(std::move(words));
        startwaiting();
    }

    // Takes the programs that ended, reports those that failed, stops those past their time,
    // and starts those waiting.
    void tend() {
        // Asks after each program by its pid rather than counting SIGCHLD, because several
        // children ending close together may raise one signal. waitpid gives 0 while the program
        // runs. Asking for pid -1 instead could take the status of a child that is not of this
        // class.
        for (auto running = running_.begin(); running != running_.end();) {
            int status = 0;
            const pid_t ended = ::waitpid(running->pid, &status, WNOHANG);
            if (ended == running->pid) {
                report(*running, status);
                running = running_.erase(running);
                continue;
            }
            const auto now = Clock::now();
            // The kill comes after waitpid found the program still unreaped, so its pid cannot
            // have passed to another process. The stopped flag makes this SIGTERM a single one;
            // SIGKILL may be sent again at later calls until the program is reaped.
            if (!running->stopped && now - running->started >= programtime) {
                // Its own process group: whatever it started stops with it.
                ::kill(-running->pid, SIGTERM);
                running->stopped = true;
            } else if (running->stopped && now - running->started >= programtime + programgrace) {
                ::kill(-running->pid, SIGKILL);
            }
            ++running;
        }
        startwaiting();
    }

    bool idle() const { return running_.empty() && waiting_.empty(); }

    // At the end of the watch: those still waiting are dropped, those running are stopped.
    void stop() {
        // Must come first: tend ends by starting those that wait, and would fill each place that
        // falls free during the stop.
        waiting_.clear();
        for (const Running& running : running_) {
            ::kill(-running.pid, SIGTERM);
        }
        // Gives the programs up to 5 seconds to end on SIGTERM, looking every 50 milliseconds, and
        // returns sooner when none is left.
        const auto until = Clock::now() + programgrace;
        while (!running_.empty() && Clock::now() < until) {
            tend();
            if (!running_.empty()) {
                ::poll(nullptr, 0, 50);
            }
        }
        for (const Running& running : running_) {
            ::kill(-running.pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait without WNOHANG comes to an end,
            // and it leaves no zombie behind.
            int status = 0;
            ::waitpid(running.pid, &status, 0);
        }
        running_.clear();
    }

private:
    // A program started and not yet reaped. Its pid is also the number of its process group, which
    // is why kill is given the negative pid.
    struct Running {
        pid_t pid;
        std::string alias;
        Clock::time_point started;
        bool stopped = false;
    };

    // A program that cannot be started adds nothing to running_, so the loop goes straight on to
    // the next one waiting. The words stay in the queue until start returns, since start works on
    // a reference to them.
    void startwaiting() {
        while (running_.size() < mostprograms && !waiting_.empty()) {
            start(waiting_.front());
            waiting_.pop_front();
        }
    }

    // Builds the argument vector from pointers into program_ and words, which have to live only
    // until posix_spawnp returns. A failure is reported and the alert is given up, not put back in
    // the queue.
    void start(const std::vector<std::string>& words) {
        std::vector<char*> argv;
        argv.push_back(program_.data());
        for (const std::string& word : words) {
            // posix_spawnp takes char* for historical reasons but does not write to the strings.
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Its standard input is nothing; its output goes where the watch's does.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        sigset_t none;
        sigset_t handled;
        sigemptyset(&none);
        sigemptyset(&handled);
        sigaddset(&handled, SIGTERM);
        sigaddset(&handled, SIGINT);
        sigaddset(&handled, SIGCHLD);
        sigaddset(&handled, SIGPIPE);
        // The child would inherit the signal mask and any ignored signals of the watch. An empty
        // mask and default actions make sure that SIGTERM can end it, and that SIGPIPE does so
        // when its output is closed.
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &handled);
        // Group 0 means a new group numbered as the child's own pid. Without it, the negative pid
        // given to kill would name no group of the child, and a Ctrl-C at the terminal would reach
        // the programs too.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        pid_t pid = 0;
        // The program is looked up in PATH when its name holds no slash. The error is the return
        // value; errno is not the place to look for it.
        const int error =
            ::posix_spawnp(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            message(program_, "cannot run the program for " + words.front(), std::strerror(error));
            return;
        }
        running_.push_back(Running{pid, words.front(), Clock::now()});
    }

    // Tells of failures alone. Exit status 0 is tested first, so a program that was sent SIGTERM
    // and then ended cleanly is not reported; for the others, having been stopped is named before
    // the signal or status that came of it.
    void report(const Running& running, int status) const {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return;
        }
        std::string how;
        if (running.stopped) {
            how = "stopped after " + std::to_string(programtime.count()) + " seconds";
        } else if (WIFEXITED(status)) {
            // posix_spawnp gives 127 for a program it found but could not run.
            how = "exit status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            how = "ended by signal " + std::to_string(WTERMSIG(status));
        }
        message(program_, "failed for " + running.alias, how);
    }

    std::string program_;
    std::vector<Running> running_;
    std::deque<std::vector<std::string>> waiting_;
};

// The sightings of the logs the watch reads, recorded in the player history as merge --server
// records them: each file the log's name has held is a log of its own, read from its start (the
// lines written before the watch began as well), and what is recorded of it counts as its lines,
// so that a later merge of it, or of its rotated copy, adds nothing twice.
class Sightings : public LogFollower::Tap {
public:
    Sightings(std::string server, history::Place place, std::string list, bool quiet)
        : server_(std::move(server)), place_(std::move(place)), list_(std::move(list)),
          quiet_(quiet) {}
    ~Sightings() override {
        for (Log& log : logs_) {
            ::close(log.descriptor);
        }
    }
    Sightings(const Sightings&) = delete;
    Sightings& operator=(const Sightings&) = delete;

    void began(int descriptor, std::uint64_t from) override {
        // Its own descriptor: a rotated file is recorded after the watch has moved on from it.
        // The file held read again from its start was cut short, its lines copied elsewhere
        // (copytruncate) up to where its writer was then.
        struct stat now {};
        struct stat held {};
        if (!logs_.empty() && logs_.back().descriptor >= 0 && ::fstat(descriptor, &now) == 0 &&
            ::fstat(logs_.back().descriptor, &held) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            logs_.back().live.cut();
        }
        const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            // Its lines are left to a merge of it.
            message(list_, "the sightings of the log are not recorded", std::strerror(errno));
        }
        logs_.push_back(Log{own, history::LiveLog(fileat(own), static_cast<std::int64_t>(from))});
    }

    void bytes(std::string_view bytes) override {
        if (logs_.empty() || logs_.back().descriptor < 0) {
            return;
        }
        history::LiveLog& live = logs_.back().live;
        live.add(bytes);
        // While the history cannot be reached, the file holds what is not recorded yet.
        if (live.held() > mostheld) {
            live.spill();
        }
    }

    // Records the lines read since the last recording, each log in a change of its own; false,
    // with the problem reported, when the history cannot be reached or written (the lines are
    // recorded at the next try, or, after the last, by a merge --server of the log).
    bool record(std::chrono::seconds wait, bool last) {
        last_ = last;
        bool waiting = false;
        for (const Log& log : logs_) {
            waiting = waiting || (log.descriptor >= 0 && log.live.waiting());
        }
        if (waiting && !recordwaiting(wait)) {
            return false;
        }
        // A file the watch has moved on from, with all its lines recorded, is let go.
        while (logs_.size() > 1 &&
               (logs_.front().descriptor < 0 || !logs_.front().live.waiting())) {
            ::close(logs_.front().descriptor);
            logs_.pop_front();
        }
        return true;
    }

private:
    static constexpr std::size_t mostheld = std::size_t{16} << 20;

    struct Log {
        int descriptor;
        history::LiveLog live;
    };

    bool recordwaiting(std::chrono::seconds wait) {
        std::string problem;
        if (store_ == nullptr) {
            store_ = history::openhistory(place_, history::Access::write, wait, list_, problem);
            if (store_ == nullptr) {
                return failed("cannot open the history", problem);
            }
        }
        for (auto log = logs_.begin(); log != logs_.end();) {
            if (log->descriptor < 0 || !log->live.waiting()) {
                ++log;
                continue;
            }
            struct stat status {};
            history::LogClock clock;
            clock.modified = ::fstat(log->descriptor, &status) == 0
                                 ? history::localmoment(status.st_mtime)
                                 : history::localnow();
            history::LogReading reading;
            if (!store_->begin() || !store_->lockplayers(false)) {
                problem = store_->problem();
                store_->rollback();
                return failed("cannot record the sightings", problem);
            }
            // Read in the change that records: a player forgotten while the watch runs is left
            // out from then on, even by a change under way as he is forgotten.
            history::Forgotten forgotten;
            if (!forgotten.load(*store_, problem)) {
                store_->rollback();
                return failed("cannot read the history", problem);
            }
            if (!log->live.read(*store_, clock, reading, problem)) {
                store_->rollback();
                if (problem != history::cutshort) {
                    return failed("cannot record the sightings", problem);
                }
                // Its lines are left to a merge of the file it was copied to; what is read of
                // it from now on is passed over.
                message(list_, "the sightings of a log are not recorded", problem);
                ::close(log->descriptor);
                log->descriptor = -1;
                ++log;
                continue;
            }
            bool added = false;
            std::vector<history::Sighting> kept;
            for (history::Sighting& sighting : reading.sightings) {
                if (!forgotten.forgets(sighting.alias, sighting.address)) {
                    kept.push_back(std::move(sighting));
                }
            }
            bool stored = true;
            std::vector<history::LogState> fresh;
            for (const history::LogState& state : log->live.states()) {
                stored = stored && store_->addlogstate(reading.key, state, added);
                if (stored && added) {
                    fresh.push_back(state);
                }
            }
            for (const history::LogState& state : log->live.superseded()) {
                stored = stored && store_->droplogstate(reading.key, state);
            }
            if (reading.state.length > log->live.recordedto() &&
                (!stored || !store_->record(server_, kept) || !store_->commit())) {
                problem = store_->problem();
                store_->rollback();
                return failed("cannot record the sightings", problem);
            }
            if (reading.state.length <= log->live.recordedto()) {
                store_->rollback();
            }
            log->live.recorded(std::move(fresh));
            if (failing_) {
                failing_ = false;
                message(shownhistory(place_), "the history can be written again");
            }
            if (!quiet_ && reading.recorded + reading.before > 0) {
                message(shownhistory(place_),
                        counted(reading.recorded, "connect line", "connect lines") + " of " +
                            server_ + " recorded, " + std::to_string(reading.before) +
                            " recorded before");
            }
            ++log;
        }
        return true;
    }

    // Told once until the history can be written again, and at the last try; the store is
    // opened again at the next try, as a database that went away leaves its connection useless.
    bool failed(const std::string& what, const std::string& reason) {
        if (last_) {
            message(shownhistory(place_),
                    what + "; a merge --server of the log records what the watch could not",
                    reason);
        } else if (!failing_) {
            message(shownhistory(place_), what + "; tried again in a minute", reason);
        }
        failing_ = true;
        store_.reset();
        return false;
    }

    std::string server_;
    history::Place place_;
    std::string list_;
    bool quiet_;
    std::unique_ptr<history::Store> store_;
    std::deque<Log> logs_;
    bool failing_ = false;
    bool last_ = false;
};

// The watch: the log followed, the list and the watched players, and what it prints.
class Watch {
public:
    struct Options {
        std::string log;
        std::string list;
        std::vector<std::string> aliases;
        std::vector<std::string> addresses;
        std::string watchlist;  // none when empty
        LinkedLimits limits;
        Format format = Format::list;
        bool escaped = false;
        bool quiet = false;
        bool fromstart = false;
        bool merge = false;
        std::string program;  // none when empty
        std::string server;   // nothing is recorded when empty
        history::Place history;
    };

    explicit Watch(Options options)
        : options_(std::move(options)),
          follower_(options_.log, options_.fromstart, aliasstart - 1, '('),
          links_(options_.limits) {
        if (!options_.program.empty()) {
            programs_.emplace(options_.program);
        }
        if (!options_.server.empty()) {
            sightings_.emplace(options_.server, options_.history, options_.list, options_.quiet);
            follower_.settap(&*sightings_);
        }
    }

    int run() {
        readlistagain(true);
        readwatchlistagain(true);
        lastmerge_ = Clock::now();
        look();
        // What the log held before the watch began is recorded at once, so that the lines that
        // follow are recorded in small batches.
        if (sightings_) {
            sightings_->record(mergewait, false);
        }
        lastrecord_ = Clock::now();
        if (!options_.quiet) {
            message(options_.log, options_.fromstart ? "following the log from its start"
                                                     : "following the log from its end");
        }
        auto nextcheck = Clock::now();
        while (stopping == 0) {
            look();
            const auto now = Clock::now();
            if (now >= nextcheck) {
                // What changes seldom, and what has no event, is looked at once a second.
                nextcheck = now + std::chrono::seconds(1);
                readlistagain(false);
                readwatchlistagain(false);
                if (options_.merge && now - lastmerge_ >= mergeevery) {
                    mergeseen(mergewait);
                }
                if (sightings_ && now - lastrecord_ >= mergeevery) {
                    sightings_->record(mergewait, false);
                    lastrecord_ = Clock::now();
                }
            }
            if (programs_) {
                programs_->tend();
            }
            pollfd waits[2] = {{signalpipe[0], POLLIN, 0}, {follower_.changes(), POLLIN, 0}};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextcheck - Clock::now());
            if (stopping == 0) {
                ::poll(waits, follower_.changes() >= 0 ? 2 : 1,
                       static_cast<int>(std::max<std::int64_t>(left.count(), 0) + 1));
            }
            drainsignals();
        }
        // What was written up to the stop is taken, so that the last merge holds it.
        look();
        if (programs_) {
            programs_->stop();
        }
        const bool recorded = !sightings_ || sightings_->record(lastmergewait, true);
        if ((options_.merge && !mergeseen(lastmergewait)) || !recorded) {
            return finish(fileerror);
        }
        return finish(done);
    }

private:
    // Takes what the log has gained: the follower hands its lines to online while it reads, and
    // the notices it returns are reported afterwards.
    void look() {
        const auto notices = follower_.look([&](std::string_view line) { online(line); });
        for (const LogFollower::Notice& notice : notices) {
            switch (notice.kind) {
                case LogFollower::Notice::Kind::cannotread:
                    message(options_.log, "cannot read the log; waiting for it", notice.reason);
                    break;
                case LogFollower::Notice::Kind::opened:
                    message(options_.log, "the log can be read again");
                    break;
                case LogFollower::Notice::Kind::gone:
                    message(options_.log,
                            "the log is gone; the file it was is read until a new one takes its "
                            "name");
                    break;
                case LogFollower::Notice::Kind::replaced:
                    message(options_.log, "a new log took the name; it is read from its start");
                    break;
                case LogFollower::Notice::Kind::truncated:
                    message(options_.log, "the log was cut short; it is read again from its start");
                    break;
                case LogFollower::Notice::Kind::toolong:
                    message(options_.log, "a line longer than " +
                                              std::to_string(LogFollower::longestline >> 20) +
                                              " MiB was passed over");
                    break;
            }
        }
        // Output into a pipe or file is buffered in blocks; without the flush, a reader would get
        // a connection only when the buffer fills.
        std::fflush(stdout);
    }

    // Handles one line of the log. Lines that are too short, hold no connection marker or do not
    // parse are passed over in silence, as a log holds much else.
    void online(std::string_view line) {
        if (line.size() < aliasstart) {
            return;
        }
        const std::size_t marker = line.find(connectionmarker, aliasstart);
        if (marker == std::string_view::npos) {
            return;
        }
        const auto pair = parseconnectionline(line, marker);
        if (!pair) {
            return;
        }
        // see is called first and for every connection, merge or not, because the pairs seen also
        // serve to link aliases; it must come before match so that this very pair can count. A
        // pair is kept for merging only when completepair accepts it, the same test mergeseen puts
        // to the entries of the list, so a merge does not add what would make the next one
        // decline.
        if (links_.see(pair->alias, pair->address) && options_.merge &&
            completepair(pair->alias, pair->address)) {
            unmerged_.add(pair->alias, pair->address);
            ++unmergedcount_;
        }
        const auto match = links_.match(pair->alias, pair->address);
        // An alert is printed even with quiet; other connections are not.
        if (match || !options_.quiet) {
            print(pair->alias, pair->address, match);
        }
        if (match && programs_) {
            // The words are copied into strings of their own, since they may wait in the queue
            // long after the line is gone. Their order is what PROGRAM gets as its arguments 1 to
            // 4.
            programs_->run({std::string(pair->alias), std::string(pair->address), match->watched,
                            std::to_string(match->hops)});
        }
    }

    // Builds the whole line first and writes it with one fwrite by length, so a name is written by
    // its size and not cut at a zero byte.
    void print(std::string_view alias, std::string_view address,
               const std::optional<WatchedMatch>& match) {
        std::string text = timenow();
        switch (options_.format) {
            case Format::tsv:
                text += '\t';
                appendname(text, alias, options_.escaped, true);
                text += '\t';
                appendname(text, address, options_.escaped, true);
                text += '\t';
                // Both branches end with five columns: without an alert, the one tab added here
                // leaves watched and hops empty.
                if (match) {
                    appendname(text, match->watched, options_.escaped, true);
                    text += '\t' + std::to_string(match->hops);
                } else {
                    text += '\t';
                }
                break;
            case Format::json:
                // The time already in text becomes the first value. The names go through
                // appendjson, so the escaped option plays no part in this format.
                text = "{\"time\": \"" + text + "\", \"alias\": ";
                appendjson(text, alias);
                text += ", \"address\": ";
                appendjson(text, address);
                text += ", \"watched\": ";
                if (match) {
                    appendjson(text, match->watched);
                    text += ", \"hops\": " + std::to_string(match->hops) + ", \"by\": ";
                    text += match->byaddress ? "\"address\"}" : "\"alias\"}";
                } else {
                    text += "null, \"hops\": null, \"by\": null}";
                }
                break;
            default:
                text += ' ';
                appendname(text, alias, options_.escaped, false);
                text += ", ";
                appendname(text, address, options_.escaped, false);
                if (match) {
                    // A match by address is named as such whatever its hops; otherwise 0 hops
                    // means the watched alias itself. An alias two hops from X gives "ALERT:
                    // linked to watched X in 2 hops".
                    text += match->byaddress  ? "  ALERT: on the host of watched address "
                            : match->hops > 0 ? "  ALERT: linked to watched "
                                              : "  ALERT: watched ";
                    appendname(text, match->watched, options_.escaped, false);
                    if (match->hops > 0) {
                        text += " in " + counted(match->hops, "hop", "hops");
                    }
                }
                break;
        }
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    }

    // Reads the list again when it changed since it was read (after a nightly merge), or at the
    // start; a list that cannot be read is told of once a change, and the pairs before it kept.
    void readlistagain(bool first) {
        // The stamp is taken before the list is read. If the list changes during the read, the
        // next check finds another stamp and reads it again; a stamp taken afterwards would hide
        // that change.
        const Stamp now = Stamp::of(options_.list);
        if (!first && now == liststamp_) {
            return;
        }
        liststamp_ = now;
        PairList list;
        // With merge, a missing list reads as an empty one, since the first merge creates it.
        // readlist reports a failure itself, and the stamp stored above keeps that from being
        // repeated every second.
        if (!readlist(options_.list, options_.merge, list)) {
            return;
        }
        if (!options_.quiet) {
            message(options_.list, "the IP list is read: " + counted(list.count, "pair", "pairs"));
        }
        links_.setlist(std::move(list));
    }

    // Without a watch list file, the names given on the command line are set once and later calls
    // do nothing. With one, it is read again whenever its stamp changes, the stamp being taken
    // before the read as for the IP list.
    void readwatchlistagain(bool first) {
        if (options_.watchlist.empty()) {
            if (first) {
                links_.setwatched(options_.aliases, options_.addresses);
            }
            return;
        }
        const Stamp now = Stamp::of(options_.watchlist);
        if (!first && now == watchliststamp_) {
            return;
        }
        watchliststamp_ = now;
        std::vector<std::string> listed;
        std::string reason;
        if (!readwatchlist(options_.watchlist, listed, reason)) {
            message(options_.watchlist, "cannot read the watch list", reason);
            // Later in the watch a failed read keeps the names set before. At the start there are
            // none yet, so the code goes on with listed empty and sets those of the command line.
            if (!first) {
                return;
            }
        }
        // Built anew from the command line each time: an alias taken out of the file is no longer
        // watched, while one given with --alias stays.
        std::vector<std::string> aliases = options_.aliases;
        aliases.insert(aliases.end(), listed.begin(), listed.end());
        links_.setwatched(aliases, options_.addresses);
        if (!options_.quiet) {
            message(options_.watchlist,
                    "the watch list is read: " +
                        counted(static_cast<std::int64_t>(listed.size()), "alias", "aliases"));
        }
    }

    // Adds the pairs seen since the last merge to the list as one list update, under its lock,
    // as merge does: a list with entries that are no pair is left as it was (merge
    // --drop-incomplete mends it). Those of a merge that fails are kept for the next. False when
    // it failed.
    bool mergeseen(std::chrono::seconds wait) {
        lastmerge_ = Clock::now();
        if (unmergedcount_ == 0) {
            return true;
        }
        const std::string& path = options_.list;
        const PairList seen = unmerged_.takesorted();
        std::int32_t fresh = 0;
        std::int32_t forgottenpairs = 0;
        std::string problem;
        // The history that tells who is forgotten, as for a merge: the one the sightings go to,
        // or the one beside the list.
        const history::Place place = options_.server.empty()
                                         ? history::Place{false, history::besidelist(path)}
                                         : options_.history;
        ListChange change;
        change.wait = wait;
        change.tries = listtries;
        change.make = [&](const ReadAt* file) {
            std::optional<PairList> read = readlockedlist(file, problem);
            if (!read) {
                return ListContents{ListContents::Kind::decline, {}};
            }
            // Read under the list's lock, where a forget keeps its change: a player forgotten
            // while the watch runs stays out of the list.
            PairList adding = seen;
            std::string reason;
            history::Forgotten forgotten;
            if (!history::readforgotten(place, wait, path, forgotten, reason)) {
                problem = "cannot read the history " + shownhistory(place) + ": " + reason;
                return ListContents{ListContents::Kind::decline, {}};
            }
            forgottenpairs = history::leaveout(adding, forgotten);
            PairList& list = *read;
            for (std::int32_t i = 0; i < list.count; ++i) {
                if (!completepair(list.aliases[i], list.addresses[i])) {
                    problem = "it holds lines that are no \"alias, address\" pair";
                    return ListContents{ListContents::Kind::decline, {}};
                }
            }
            PairList before = combined({}, list);
            list = PairList();
            const std::int32_t had = before.count;
            const PairList result = mergedinto(adding, std::move(before));
            fresh = result.count - had;
            if (file != nullptr && fresh == 0) {
                return ListContents{ListContents::Kind::nochange, {}};
            }
            return ListContents{ListContents::Kind::write, iplistrecords(result)};
        };
        const ListResult result = updatelist(path, change);
        switch (result.outcome) {
            case ListOutcome::written:
            case ListOutcome::unchanged:
                if (!options_.quiet) {
                    message(path, "merged " + counted(unmergedcount_, "pair", "pairs") +
                                      " seen since the last merge: " + counted(fresh, "is", "are") +
                                      " new");
                    if (forgottenpairs > 0) {
                        message(path, counted(forgottenpairs, "pair", "pairs") +
                                          " of forgotten players left out, as the history asks");
                    }
                }
                unmergedcount_ = 0;
                return true;
            case ListOutcome::declined:
                break;
            case ListOutcome::islog:
                problem = "it is the log";
                break;
            case ListOutcome::busy:
                problem = "another program holds it";
                break;
            case ListOutcome::changed:
            case ListOutcome::interfered:
                problem = "another program changed it again and again while it was merged into";
                break;
            case ListOutcome::unsafe:
            case ListOutcome::failed:
                problem = result.problem;
                break;
        }
        message(path, "the pairs seen are not merged into the IP list now; tried again in a minute",
                problem);
        for (std::int32_t i = 0; i < seen.count; ++i) {
            unmerged_.add(seen.aliases[i], seen.addresses[i]);
        }
        return false;
    }

    Options options_;
    LogFollower follower_;
    WatchedLinks links_;
    std::optional<Programs> programs_;
    std::optional<Sightings> sightings_;
    Stamp liststamp_;
    Stamp watchliststamp_;
    DistinctPairs unmerged_;
    std::int64_t unmergedcount_ = 0;
    Clock::time_point lastmerge_;
    Clock::time_point lastrecord_;
};

int watch(const Arguments& arguments) {
    const auto chosen = format(arguments, "watch");
    const auto escape = escaping(arguments, "watch");
    if (!chosen || !escape) {
        return usageerror;
    }
    const auto list = listpath(arguments, "watch");
    if (!list) {
        return usageerror;
    }
    if (arguments.operands.size() != 1) {
        return usage("watch", arguments.operands.empty()
                                  ? "no LOG given"
                                  : "unexpected argument '" + arguments.operands[1] + "'");
    }
    Watch::Options options;
    options.log = arguments.operands.front();
    if (options.log == "-") {
        return usage("watch", "standard input cannot be followed; give the log file itself");
    }
    if (FileIdentity::ofpath(*list).isnamedby(options.log)) {
        return usage("watch", "the IP list is the log, and a log is never written over");
    }
    options.list = *list;
    options.aliases = arguments.values("alias");
    options.addresses = arguments.values("ip");
    for (const auto* given : {&options.aliases, &options.addresses}) {
        for (const std::string& text : *given) {
            if (text.empty()) {
                return usage("watch", given == &options.aliases
                                          ? "the alias is empty (--alias NAME)"
                                          : "the address is empty (--ip ADDRESS)");
            }
        }
    }
    options.watchlist = arguments.value("watchlist");
    options.limits.hops = 1;
    if (!countvalue(arguments, "watch", "hops", options.limits.hops) ||
        !countvalue(arguments, "watch", "shared-limit", options.limits.sharedlimit)) {
        return usageerror;
    }
    options.format = *chosen;
    options.escaped =
        *escape == Escape::always || (*escape == Escape::automatic && ::isatty(1) != 0);
    options.quiet = arguments.has("quiet");
    options.fromstart = arguments.has("from-start");
    options.merge = arguments.has("merge");
    options.program = arguments.value("exec");
    if (arguments.has("exec") && options.program.empty()) {
        return usage("watch", "the program is empty (--exec PROGRAM)");
    }
    if (arguments.has("server")) {
        options.server = arguments.value("server");
        if (options.server.empty()) {
            return usage("watch", "the server's name is empty (--server NAME)");
        }
    } else if (arguments.has("history")) {
        return usage("watch", "--history is for the sightings of --server NAME");
    }
    if (!options.server.empty()) {
        const auto place = historyplace(arguments, "watch", options.list);
        if (!place) {
            return usageerror;
        }
        options.history = *place;
    }
    if (!catchsignals()) {
        message({}, "cannot catch the signals that stop the watch", std::strerror(errno));
        return fileerror;
    }
    Watch watch(std::move(options));
    return watch.run();
}

constexpr OptionRule options[] = {
    {"list", 'l', true},      {"alias", 'a', true, true}, {"ip", 'i', true, true},
    {"watchlist", 'w', true}, {"hops", 0, true},          {"shared-limit", 0, true},
    {"exec", 'x', true},      {"merge", 'm', false},      {"from-start", 0, false},
    {"quiet", 'q', false},    {"format", 'f', true},      {"server", 0, true},
    historyoption,            {"help", 'h', false}};

}  // namespace

const Command watchcommand = {
    "watch",
    "watch --list FILE [--alias NAME]... [--ip ADDRESS]... LOG",
    "follow a live server log, and alert on the watched players\n"
    "and the aliases linked to them",
    "Usage: talvo-logutil-cli watch --list FILE [--alias NAME]... [--ip ADDRESS]...\n"
    "       [--server NAME [--history DB]] [OPTION]... LOG\n",
    "Follows the server log LOG as the server writes it, from its end, and prints each\n"
    "connection as it comes with the time it was seen; a connection of a watched player, of an\n"
    "alias linked to one (as linked links them, through the pairs of the list and those seen\n"
    "since the watch began), or from the host of a watched address is an alert. The log is\n"
    "followed across a rotation by rename, a copytruncate, and its deletion and making again;\n"
    "a line is read once its line end is written. The list and the watch list are read again\n"
    "when they change. Runs until it is stopped (SIGTERM, SIGINT).\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "  -a, --alias NAME     watch this alias, byte for byte; may be given more than once\n"
    "  -i, --ip ADDRESS     watch the host of ADDRESS, on every port; may be given more than\n"
    "                       once\n"
    "  -w, --watchlist FILE watch the aliases of FILE too, one a line\n"
    "      --hops N         alert on aliases linked within N hops (default 1; 0: none)\n"
    "      --shared-limit N pass over a host used by more than N distinct aliases\n"
    "  -x, --exec PROGRAM   run PROGRAM for each alert, without a shell, with the alias, the\n"
    "                       address, the watched alias (or address) and the hops as its four\n"
    "                       arguments; at most four at once, each stopped after 60 seconds\n"
    "  -m, --merge          add the pairs seen to the IP list under its lock, at most once a\n"
    "                       minute and when the watch is stopped; those of players the\n"
    "                       history has forgotten are left out, as merge leaves them out\n"
    "      --server NAME    record each connect line in the player history as seen on server\n"
    "                       NAME, as merge --server does, at the start (the lines written\n"
    "                       before the watch began), once a minute and when the watch is\n"
    "                       stopped; what is recorded counts as the log's lines, so a merge\n"
    "                       --server of the log or of its rotated copy adds nothing twice\n"
    "      --from-start     read the log from its start rather than its end\n"
    "  -q, --quiet          print the alerts alone\n",
    options,
    watch,
    false,
    false,
    "  -f, --format FORMAT  list (the default): the time, \"alias, address\", and after an\n"
    "                       alert \"ALERT:\" and whom it is of; tsv: time, alias, address,\n"
    "                       watched alias and hops, TAB between, the last two empty but for\n"
    "                       an alert; json: one object a line, with \"time\", \"alias\",\n"
    "                       \"address\", \"watched\", \"hops\" and \"by\" (alias or address)\n",
    true,
};

}  // namespace logutil::cli

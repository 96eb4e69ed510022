#include "history/logrecording.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "files/logline.hpp"
#include "runtime/linereader.hpp"
#include "runtime/textsearch.hpp"

namespace logutil::history {

namespace {

// A time read from the log: absolute, or counted from the day of the first stamped line while
// that day is not known yet.
struct Reading {
    Moment value = 0;
    bool counted = false;
};

struct Entry {
    Reading first;
    Reading last;
    std::int64_t times = 0;
};

// The sightings of each alias and address in a log, in a flat table: a big log repeats the same
// few thousand pairs over a million times, so a lookup must cost little more than its hash.
class SightingTable {
public:
    SightingTable() : slots_(1024, empty) {}

    Entry& find(std::string_view alias, std::string_view address, const Reading& when) {
        const std::size_t hash =
            std::hash<std::string_view>()(alias) * 31 + std::hash<std::string_view>()(address);
        std::size_t at = hash & (slots_.size() - 1);
        while (slots_[at] != empty) {
            Item& item = items_[slots_[at]];
            if (item.hash == hash && item.alias == alias && item.address == address) {
                return item.entry;
            }
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = static_cast<std::uint32_t>(items_.size());
        items_.push_back(
            Item{hash, std::string(alias), std::string(address), Entry{when, when, 0}});
        if (items_.size() * 2 > slots_.size()) {
            grow();
        }
        return items_.back().entry;
    }

    void clear() {
        items_.clear();
        std::fill(slots_.begin(), slots_.end(), empty);
    }

    struct Item {
        std::size_t hash;
        std::string alias;
        std::string address;
        Entry entry;
    };
    std::vector<Item>& items() { return items_; }

private:
    static constexpr std::uint32_t empty = static_cast<std::uint32_t>(-1);

    void grow() {
        slots_.assign(slots_.size() * 2, empty);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            std::size_t at = items_[i].hash & (slots_.size() - 1);
            while (slots_[at] != empty) {
                at = (at + 1) & (slots_.size() - 1);
            }
            slots_[at] = static_cast<std::uint32_t>(i);
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Item> items_;
};

// The days of undated stamps: each stamp earlier than the one before it begins the next day.
class Timeline {
public:
    Timeline() = default;
    explicit Timeline(const LogClock& clock) : clock_(clock) {}

    // A log recorded as it is written is modified as its lines are read: each batch of its lines
    // takes the clock of its own time.
    void setclock(const LogClock& clock) { clock_ = clock; }

    void stamp(const Stamp& stamp) {
        if (stamp.day) {
            day_ = *stamp.day;
            counted_ = false;
        } else if (!stamped_) {
            counted_ = !clock_.firstday;
            day_ = clock_.firstday.value_or(0);
        } else if (stamp.timeofday < timeofday_) {
            ++day_;
        }
        stamped_ = true;
        timeofday_ = stamp.timeofday;
        if (counted_) {
            lastcounted_ = now();
        }
    }

    // The time of a connect line: its stamp's, or the last stamp's before it; with none, the
    // start of the given day or the modification time.
    Reading now() const {
        if (!stamped_) {
            return Reading{clock_.firstday ? *clock_.firstday * secondsaday : clock_.modified,
                           false};
        }
        return Reading{day_ * secondsaday + timeofday_, counted_};
    }

    Moment resolved(const Reading& reading) const {
        if (!reading.counted) {
            return reading.value;
        }
        const std::int64_t modifiedday =
            clock_.modified / secondsaday - (clock_.modified % secondsaday < 0 ? 1 : 0);
        const Moment modifiedtime = clock_.modified - modifiedday * secondsaday;
        const std::int64_t lastday = lastcounted_.value / secondsaday;
        const Moment lasttime = lastcounted_.value - lastday * secondsaday;
        const std::int64_t shift = modifiedday - (lasttime > modifiedtime ? 1 : 0) - lastday;
        return reading.value + shift * secondsaday;
    }

private:
    LogClock clock_;
    bool stamped_ = false;
    bool counted_ = false;
    std::int64_t day_ = 0;
    Moment timeofday_ = 0;
    Reading lastcounted_;
};

// The last tailsize bytes before offset at of run, with those of earlier runs in before.
std::string tailof(const std::string& before, std::string_view run, std::size_t at) {
    std::string tail;
    if (at < tailsize) {
        tail.assign(before, before.size() - std::min(before.size(), tailsize - at));
    }
    const std::size_t from = at - std::min(at, tailsize);
    tail.append(run.substr(from, at - from));
    return tail;
}

// What the first line of a log, as its first run holds it, hashes to.
Digest keyof(std::string_view run) {
    const char* end = findlineend(run.data(), run.data() + run.size());
    std::size_t firstline = static_cast<std::size_t>(end - run.data());
    if (firstline < run.size()) {
        firstline +=
            (run[firstline] == '\r' && firstline + 1 < run.size() && run[firstline + 1] == '\n')
                ? 2
                : 1;
    }
    return sha256(run.substr(0, std::min(firstline, keysize)));
}

// What the lines of a log before an offset leave to the reading of those after it.
struct Progress {
    std::int64_t offset = 0;
    std::string before;  // the last tailsize bytes before offset
    Timeline timeline;
    // Most lines repeat the stamp of the line before, which is then not read again.
    std::string stampbytes;
};

// A reading of a log's lines for their sightings, run by run, from where progress stands.
class Pass {
public:
    // live: the log is still being written, so a CR last of the last run may yet be the start
    // of a CR LF, and waits.
    Pass(Progress& progress, std::vector<LogState> states, DistinctPairs* pairs, bool live)
        : progress_(progress), states_(std::move(states)), pairs_(pairs), live_(live),
          ended_(progress.offset) {
        std::sort(states_.begin(), states_.end(),
                  [](const LogState& a, const LogState& b) { return a.length < b.length; });
    }

    // Reads the whole lines of run, the bytes that follow those of the runs before. Each run but
    // a log's last ends at a line end.
    void take(std::string_view run) {
        Progress& p = progress_;
        std::int64_t counted = counted_;
        std::int64_t ended = ended_;
        std::size_t nextstate = nextstate_;
        std::size_t at = 0;
        while (at < run.size()) {
            const char* linebegin = run.data() + at;
            const char* lineend = findlineend(linebegin, run.data() + run.size());
            const auto length = static_cast<std::size_t>(lineend - linebegin);
            std::size_t next = at + length;
            if (next == run.size() || (live_ && next + 1 == run.size() && run[next] == '\r')) {
                // The last line of the log without a line end: the server may still be writing
                // it, so it counts once it is whole.
                break;
            }
            next += (run[next] == '\r' && next + 1 < run.size() && run[next + 1] == '\n') ? 2 : 1;
            std::string_view line(linebegin, length);
            if (!line.empty() && line[0] == '\0') {
                // The hole a writer leaves before its next line when the log was cut short under
                // it (copytruncate) is no part of that line, as for the log reader.
                line.remove_prefix(std::min(line.find_first_not_of('\0'), line.size()));
            }
            if (!line.empty() && line[0] == '[' &&
                (p.stampbytes.empty() || !line.starts_with(p.stampbytes))) {
                if (const auto stamp = linestamp(line)) {
                    p.timeline.stamp(*stamp);
                    p.stampbytes.assign(line.substr(0, stamp->day ? 19 : 10));
                }
            }
            if (line.size() > aliasstart && line[aliasstart - 1] == '(') {
                const std::size_t marker = line.find(connectionmarker, aliasstart);
                if (marker != std::string_view::npos) {
                    const auto pair = parseconnectionline(line, marker);
                    if (pairs_ != nullptr) {
                        pairs_->add(pair->alias, pair->address);
                    }
                    const Reading when = p.timeline.now();
                    Entry& entry = entries_.find(pair->alias, pair->address, when);
                    entry.last = when;
                    ++entry.times;
                    ++counted;
                }
            }
            at = next;
            ended = p.offset + static_cast<std::int64_t>(at);
            while (nextstate < states_.size() && states_[nextstate].length < ended) {
                ++nextstate;
            }
            // Every line up to a recorded state that this log's bytes match is in the history.
            while (nextstate < states_.size() && states_[nextstate].length == ended) {
                if (states_[nextstate].tail == sha256(tailof(p.before, run, at))) {
                    before_ += counted;
                    counted = 0;
                    entries_.clear();
                }
                ++nextstate;
            }
        }
        if (ended > p.offset) {
            endtail_ = tailof(p.before, run, static_cast<std::size_t>(ended - p.offset));
        }
        if (run.size() >= tailsize) {
            p.before.assign(run.substr(run.size() - tailsize));
        } else {
            p.before.append(run);
            p.before.erase(0, p.before.size() - std::min(p.before.size(), tailsize));
        }
        p.offset += static_cast<std::int64_t>(run.size());
        counted_ = counted;
        ended_ = ended;
        nextstate_ = nextstate;
    }

    // Just after the last line end read.
    std::int64_t ended() const { return ended_; }
    // The last tailsize bytes before it.
    const std::string& endtail() const { return endtail_; }

    // The sightings of the lines no earlier recording holds, and the state up to the last line
    // end read.
    void finish(LogReading& reading) {
        if (!endtail_.empty()) {
            reading.state.length = ended_;
            reading.state.tail = sha256(endtail_);
        }
        reading.recorded = counted_;
        reading.before = before_;
        reading.sightings.reserve(entries_.items().size());
        const Timeline& timeline = progress_.timeline;
        for (SightingTable::Item& item : entries_.items()) {
            reading.sightings.push_back(Sighting{std::move(item.alias), std::move(item.address),
                                                 timeline.resolved(item.entry.first),
                                                 timeline.resolved(item.entry.last),
                                                 item.entry.times});
        }
        std::sort(reading.sightings.begin(), reading.sightings.end(),
                  [](const Sighting& a, const Sighting& b) {
                      return std::tie(a.alias, a.address) < std::tie(b.alias, b.address);
                  });
    }

private:
    Progress& progress_;
    std::vector<LogState> states_;
    DistinctPairs* pairs_;
    bool live_;
    SightingTable entries_;
    std::int64_t counted_ = 0;  // connect lines since the last state matched
    std::int64_t before_ = 0;   // connect lines that an earlier recording holds
    std::int64_t ended_;
    std::string endtail_;
    std::size_t nextstate_ = 0;
};

// The bytes of one source and then of another.
class ChainSource : public ByteSource {
public:
    ChainSource(ByteSource& first, ByteSource& second) : first_(first), second_(second) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        if (!firstdone_) {
            const std::ptrdiff_t got = first_.read(buffer, size);
            if (got != 0) {
                firstread_ += got > 0 ? got : 0;
                return got;
            }
            firstdone_ = true;
        }
        return second_.read(buffer, size);
    }

    std::int64_t firstread() const { return firstread_; }

private:
    ByteSource& first_;
    ByteSource& second_;
    bool firstdone_ = false;
    std::int64_t firstread_ = 0;
};

}  // namespace

bool readlog(Store& store, ByteSource& log, const LogClock& clock, DistinctPairs* pairs,
             LogReading& reading, std::string& problem) {
    LineReader reader(log);
    std::string_view run = reader.readlines();
    reading.key = keyof(run);
    std::vector<LogState> states;
    if (!store.lockkey(reading.key) || !store.logstates(reading.key, states)) {
        problem = store.problem();
        return false;
    }
    Progress progress;
    progress.timeline = Timeline(clock);
    Pass pass(progress, std::move(states), pairs, false);
    while (!run.empty()) {
        pass.take(run);
        run = reader.readlines();
    }
    if (reader.failed()) {
        problem = "cannot read the log";
        return false;
    }
    pass.finish(reading);
    return true;
}

struct LiveLog::Held {
    ReadAt earlier;
    Progress progress;     // at the last recorded line
    std::int64_t memoryat;  // the offset of the first byte of memory
    std::string memory;
    // Whether a line end that a reading takes was given since progress, and whether the last
    // byte given is a CR, which ends a line once any byte follows it.
    bool lineend = false;
    bool lastcr = false;
    std::optional<Digest> key;
    // Where the last reading ended, to take its place once it is recorded.
    std::optional<Progress> read;
};

LiveLog::LiveLog(ReadAt earlier, std::int64_t from) : held_(std::make_unique<Held>()) {
    held_->earlier = std::move(earlier);
    held_->memoryat = from;
    // The bytes before from were never given, so a line end may be among them.
    held_->lineend = from > 0;
}

LiveLog::~LiveLog() = default;
LiveLog::LiveLog(LiveLog&&) noexcept = default;
LiveLog& LiveLog::operator=(LiveLog&&) noexcept = default;

void LiveLog::add(std::string_view bytes) {
    Held& held = *held_;
    if (bytes.empty()) {
        return;
    }
    held.memory.append(bytes);
    const std::size_t end = bytes.find_first_of("\r\n");
    held.lineend = held.lineend || held.lastcr ||
                   (end != std::string_view::npos && end + 1 < bytes.size()) ||
                   (end != std::string_view::npos && bytes[end] == '\n');
    held.lastcr = bytes.back() == '\r';
}

void LiveLog::spill() {
    Held& held = *held_;
    held.memoryat += static_cast<std::int64_t>(held.memory.size());
    held.memory.clear();
    held.memory.shrink_to_fit();
}

bool LiveLog::waiting() const {
    return held_->lineend;
}

std::size_t LiveLog::held() const {
    return held_->memory.size();
}

std::int64_t LiveLog::recordedto() const {
    return held_->progress.offset;
}

bool LiveLog::read(Store& store, const LogClock& clock, LogReading& reading,
                   std::string& problem) {
    Held& held = *held_;
    const std::int64_t from = held.progress.offset;
    const std::int64_t earlierto = std::max(held.memoryat, from);
    RangeSource earlier(held.earlier, static_cast<std::uint64_t>(from),
                        static_cast<std::uint64_t>(earlierto));
    MemorySource memory(std::string_view(held.memory).substr(
        static_cast<std::size_t>(std::max<std::int64_t>(from - held.memoryat, 0))));
    ChainSource log(earlier, memory);
    LineReader reader(log);
    std::string_view run = reader.readlines();
    if (!held.key) {
        reading.key = keyof(run);
    } else {
        reading.key = *held.key;
    }
    std::vector<LogState> states;
    if (!store.lockkey(reading.key) || !store.logstates(reading.key, states)) {
        problem = store.problem();
        return false;
    }
    Progress progress = held.progress;
    progress.timeline.setclock(clock);
    Pass pass(progress, std::move(states), nullptr, true);
    while (!run.empty()) {
        pass.take(run);
        run = reader.readlines();
    }
    if (reader.failed()) {
        problem = "cannot read the log";
        return false;
    }
    if (log.firstread() < earlierto - from) {
        problem = cutshort;
        return false;
    }
    pass.finish(reading);
    progress.offset = pass.ended();
    progress.before = pass.endtail().empty() ? held.progress.before : pass.endtail();
    held.read = std::move(progress);
    if (!held.key && pass.ended() > 0) {
        held.key = reading.key;
    }
    return true;
}

void LiveLog::recorded() {
    Held& held = *held_;
    if (!held.read) {
        return;
    }
    held.progress = std::move(*held.read);
    held.read.reset();
    const std::int64_t at = held.progress.offset;
    if (at > held.memoryat) {
        held.memory.erase(0, static_cast<std::size_t>(at - held.memoryat));
        held.memoryat = at;
    }
    // What is left is a line not ended yet, or one ended by a CR last.
    held.lineend = false;
}

}  // namespace logutil::history

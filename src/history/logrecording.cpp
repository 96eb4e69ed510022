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
    explicit Timeline(const LogClock& clock) : clock_(clock) {}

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
    const LogClock& clock_;
    bool stamped_ = false;
    bool counted_ = false;
    std::int64_t day_ = 0;
    Moment timeofday_ = 0;
    Reading lastcounted_;
};

// The hash of the last tailsize bytes before offset at of run, with those of earlier runs in
// before.
Digest tailhash(const std::string& before, std::string_view run, std::size_t at) {
    std::string tail;
    if (at < tailsize) {
        tail.assign(before, before.size() - std::min(before.size(), tailsize - at));
    }
    const std::size_t from = at - std::min(at, tailsize);
    tail.append(run.substr(from, at - from));
    return sha256(tail);
}

}  // namespace

bool readlog(Store& store, ByteSource& log, const LogClock& clock, DistinctPairs* pairs,
             LogReading& reading, std::string& problem) {
    LineReader reader(log);
    std::string_view run = reader.readlines();
    {
        const char* end = findlineend(run.data(), run.data() + run.size());
        std::size_t firstline = static_cast<std::size_t>(end - run.data());
        if (firstline < run.size()) {
            firstline +=
                (run[firstline] == '\r' && firstline + 1 < run.size() && run[firstline + 1] == '\n')
                    ? 2
                    : 1;
        }
        reading.key = sha256(run.substr(0, std::min(firstline, keysize)));
    }
    std::vector<LogState> states;
    if (!store.lockkey(reading.key) || !store.logstates(reading.key, states)) {
        problem = store.problem();
        return false;
    }
    std::sort(states.begin(), states.end(),
              [](const LogState& a, const LogState& b) { return a.length < b.length; });
    std::size_t nextstate = 0;

    Timeline timeline(clock);
    SightingTable entries;
    // Most lines repeat the stamp of the line before, which is then not read again.
    std::string stampbytes;
    std::int64_t counted = 0;  // connect lines since the last state matched
    std::int64_t offset = 0;   // of the start of run in the log
    std::int64_t ended = 0;    // just after the last line end read
    std::string before;        // the last bytes before run
    while (!run.empty()) {
        std::size_t at = 0;
        while (at < run.size()) {
            const char* linebegin = run.data() + at;
            const char* lineend = findlineend(linebegin, run.data() + run.size());
            const auto length = static_cast<std::size_t>(lineend - linebegin);
            std::size_t next = at + length;
            if (next == run.size()) {
                // The last line of the log without a line end: the server may still be writing
                // it, so it counts once it is whole.
                at = next;
                break;
            }
            next += (run[next] == '\r' && next + 1 < run.size() && run[next + 1] == '\n') ? 2 : 1;
            const std::string_view line(linebegin, length);
            if (!line.empty() && line[0] == '[' &&
                (stampbytes.empty() || !line.starts_with(stampbytes))) {
                if (const auto stamp = linestamp(line)) {
                    timeline.stamp(*stamp);
                    stampbytes.assign(line.substr(0, stamp->day ? 19 : 10));
                }
            }
            if (line.size() > aliasstart && line[aliasstart - 1] == '(') {
                const std::size_t marker = line.find(connectionmarker, aliasstart);
                if (marker != std::string_view::npos) {
                    const auto pair = parseconnectionline(line, marker);
                    if (pairs != nullptr) {
                        pairs->add(pair->alias, pair->address);
                    }
                    const Reading when = timeline.now();
                    Entry& entry = entries.find(pair->alias, pair->address, when);
                    entry.last = when;
                    ++entry.times;
                    ++counted;
                }
            }
            at = next;
            ended = offset + static_cast<std::int64_t>(at);
            while (nextstate < states.size() && states[nextstate].length < ended) {
                ++nextstate;
            }
            // Every line up to a recorded state that this log's bytes match is in the history.
            while (nextstate < states.size() && states[nextstate].length == ended) {
                if (states[nextstate].tail == tailhash(before, run, at)) {
                    reading.before += counted;
                    counted = 0;
                    entries.clear();
                }
                ++nextstate;
            }
        }
        if (ended > offset) {
            reading.state.length = ended;
            reading.state.tail = tailhash(before, run, static_cast<std::size_t>(ended - offset));
        }
        if (run.size() >= tailsize) {
            before.assign(run.substr(run.size() - tailsize));
        } else {
            before.append(run);
            before.erase(0, before.size() - std::min(before.size(), tailsize));
        }
        offset += static_cast<std::int64_t>(run.size());
        run = reader.readlines();
    }
    if (reader.failed()) {
        problem = "cannot read the log";
        return false;
    }
    reading.recorded = counted;
    reading.sightings.reserve(entries.items().size());
    for (SightingTable::Item& item : entries.items()) {
        reading.sightings.push_back(Sighting{std::move(item.alias), std::move(item.address),
                                             timeline.resolved(item.entry.first),
                                             timeline.resolved(item.entry.last), item.entry.times});
    }
    std::sort(reading.sightings.begin(), reading.sightings.end(),
              [](const Sighting& a, const Sighting& b) {
                  return std::tie(a.alias, a.address) < std::tie(b.alias, b.address);
              });
    return true;
}

}  // namespace logutil::history

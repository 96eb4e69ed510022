#include "history/logrecording.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <string_view>
#include <tuple>

#include "files/logline.hpp"
#include "pairs/distinctpairs.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "runtime/parallel.hpp"
#include "runtime/textsearch.hpp"

namespace logutil::history {

namespace {

// A time read from the log: absolute, or counted from the day of the first stamped line while
// that day is not known yet.
struct Reading {
    Moment value = 0;
    bool counted = false;
};

// A time as one range of a log tells it, read apart from the ranges before it.
struct Local {
    enum class Kind : std::uint8_t {
        beforestamps,  // before the range's first stamp: the time the earlier ranges end at
        fromfirst,     // days counted from the range's first stamp, whose day is not known yet
        dated,         // after a stamp with its date in the range: the time itself
    };
    Moment value = 0;
    Kind kind = Kind::beforestamps;
};

template <class When>
struct Entry {
    When first;
    When last;
    std::int64_t times = 0;
};

// The sightings of each alias and address in a log, in a flat table: a big log repeats the same
// few thousand pairs over a million times, so a lookup must cost little more than its hash.
template <class When>
class SightingTable {
public:
    SightingTable() : slots_(1024, empty) {}

    static std::size_t hashof(std::string_view alias, std::string_view address) {
        return std::hash<std::string_view>()(alias) * 31 + std::hash<std::string_view>()(address);
    }

    // The entry of the pair; a new one is first and last seen at when, zero times.
    Entry<When>& find(std::string_view alias, std::string_view address, const When& when) {
        return find(hashof(alias, address), alias, address, when,
                    [&] { return std::pair(std::string(alias), std::string(address)); });
    }

    // The same, of a pair whose hash is known; a new entry takes the texts of alias and address.
    Entry<When>& take(std::size_t hash, std::string& alias, std::string& address,
                      const When& when) {
        return find(hash, alias, address, when,
                    [&] { return std::pair(std::move(alias), std::move(address)); });
    }

    void clear() {
        items_.clear();
        std::fill(slots_.begin(), slots_.end(), empty);
    }

    struct Item {
        std::size_t hash;
        std::string alias;
        std::string address;
        Entry<When> entry;
    };
    std::vector<Item>& items() { return items_; }

private:
    static constexpr std::uint32_t empty = static_cast<std::uint32_t>(-1);

    template <class Texts>
    Entry<When>& find(std::size_t hash, std::string_view alias, std::string_view address,
                      const When& when, const Texts& texts) {
        std::size_t at = hash & (slots_.size() - 1);
        while (slots_[at] != empty) {
            Item& item = items_[slots_[at]];
            if (item.hash == hash && item.alias == alias && item.address == address) {
                return item.entry;
            }
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = static_cast<std::uint32_t>(items_.size());
        auto [ownalias, ownaddress] = texts();
        items_.push_back(
            Item{hash, std::move(ownalias), std::move(ownaddress), Entry<When>{when, when, 0}});
        if (items_.size() * 2 > slots_.size()) {
            grow();
        }
        return items_.back().entry;
    }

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

// The stamps of one range of a log: each stamp earlier than the one before it begins the next
// day, counted from the range's first stamp until a stamp gives its date.
class RangeClock {
public:
    void stamp(const Stamp& stamp) {
        if (stamp.day) {
            kind_ = Local::Kind::dated;
            day_ = *stamp.day;
        } else if (kind_ == Local::Kind::beforestamps) {
            kind_ = Local::Kind::fromfirst;
            day_ = 0;
            firsttime_ = stamp.timeofday;
        } else if (stamp.timeofday < timeofday_) {
            ++day_;
        }
        timeofday_ = stamp.timeofday;
        if (kind_ == Local::Kind::fromfirst) {
            lastfromfirst_ = day_ * secondsaday + timeofday_;
        }
    }

    // The time of a connect line: the last stamp's before it.
    Local now() const {
        return kind_ == Local::Kind::beforestamps ? Local{}
                                                  : Local{day_ * secondsaday + timeofday_, kind_};
    }

    Local::Kind kind() const { return kind_; }
    std::int64_t day() const { return day_; }
    Moment timeofday() const { return timeofday_; }
    // The time of day of the range's first stamp, when it has no date.
    Moment firsttime() const { return firsttime_; }
    // The last stamp before the range's first dated one, as counted from its first stamp.
    const std::optional<Moment>& lastfromfirst() const { return lastfromfirst_; }

private:
    Local::Kind kind_ = Local::Kind::beforestamps;
    std::int64_t day_ = 0;
    Moment timeofday_ = 0;
    Moment firsttime_ = 0;
    std::optional<Moment> lastfromfirst_;
};

// Where the times of a range stand once the ranges before it are known.
struct RangeBase {
    Reading inherited;     // of its lines before its first stamp
    std::int64_t day = 0;  // of its first stamp, when undated
    bool counted = false;  // whether its days are counted from the log's first stamped line

    // A time as the range tells it.
    Reading of(const Local& local) const {
        switch (local.kind) {
            case Local::Kind::beforestamps:
                return inherited;
            case Local::Kind::fromfirst:
                return Reading{day * secondsaday + local.value, counted};
            case Local::Kind::dated:
                break;
        }
        return Reading{local.value, false};
    }
};

// The days of a log's undated stamps, the ranges taken in order: each stamp earlier than the one
// before it begins the next day, so a range's first stamp begins the next day when it is earlier
// than the last stamp of the ranges before it.
class Timeline {
public:
    explicit Timeline(const LogClock& clock) : clock_(clock) {}

    // Takes the next range.
    RangeBase enter(const RangeClock& range) {
        RangeBase base{now()};
        if (!stamped_) {
            base.day = clock_.firstday.value_or(0);
            base.counted = !clock_.firstday;
        } else {
            base.day = day_ + (range.firsttime() < timeofday_ ? 1 : 0);
            base.counted = counted_;
        }
        if (base.counted && range.lastfromfirst()) {
            lastcounted_ = base.day * secondsaday + *range.lastfromfirst();
        }
        switch (range.kind()) {
            case Local::Kind::beforestamps:
                break;
            case Local::Kind::fromfirst:
                stamped_ = true;
                counted_ = base.counted;
                day_ = base.day + range.day();
                timeofday_ = range.timeofday();
                break;
            case Local::Kind::dated:
                stamped_ = true;
                counted_ = false;
                day_ = range.day();
                timeofday_ = range.timeofday();
                break;
        }
        return base;
    }

    Moment resolved(const Reading& reading) const {
        if (!reading.counted) {
            return reading.value;
        }
        const std::int64_t modifiedday =
            clock_.modified / secondsaday - (clock_.modified % secondsaday < 0 ? 1 : 0);
        const Moment modifiedtime = clock_.modified - modifiedday * secondsaday;
        const std::int64_t lastday = lastcounted_ / secondsaday;
        const Moment lasttime = lastcounted_ - lastday * secondsaday;
        const std::int64_t shift = modifiedday - (lasttime > modifiedtime ? 1 : 0) - lastday;
        return reading.value + shift * secondsaday;
    }

private:
    // The time of a connect line after the ranges taken: the last stamp's; with none, the start
    // of the given day or the modification time.
    Reading now() const {
        if (!stamped_) {
            return Reading{clock_.firstday ? *clock_.firstday * secondsaday : clock_.modified,
                           false};
        }
        return Reading{day_ * secondsaday + timeofday_, counted_};
    }

    const LogClock& clock_;
    bool stamped_ = false;
    bool counted_ = false;
    std::int64_t day_ = 0;
    Moment timeofday_ = 0;
    Moment lastcounted_ = 0;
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

// What the first line of a log hashes to, from the first run of its lines. A first line ended
// by CR LF hashed to another key while its writer had written the CR and not yet the LF: a
// reading of the log then took the CR for its line end, and recorded the log under that key, at
// that length, with the line.
struct LogKey {
    Digest key{};
    Digest beforelf{};
    std::int64_t lengthbeforelf = 0;  // 0: none
};

LogKey keyof(std::string_view run) {
    const char* end = findlineend(run.data(), run.data() + run.size());
    std::size_t firstline = static_cast<std::size_t>(end - run.data());
    LogKey key;
    if (firstline < run.size()) {
        const bool crlf =
            run[firstline] == '\r' && firstline + 1 < run.size() && run[firstline + 1] == '\n';
        firstline += crlf ? 2 : 1;
        if (crlf && firstline - 1 < keysize) {
            key.beforelf = sha256(run.substr(0, firstline - 1));
            key.lengthbeforelf = static_cast<std::int64_t>(firstline - 1);
        }
    }
    key.key = sha256(run.substr(0, std::min(firstline, keysize)));
    return key;
}

// Whether a state of the log (in the order of their lengths) ends at offset with that tail.
bool recordedat(const std::vector<LogState>& states, std::int64_t offset, const Digest& tail) {
    auto state = std::lower_bound(
        states.begin(), states.end(), offset,
        [](const LogState& state, std::int64_t at) { return state.length < at; });
    for (; state != states.end() && state->length == offset; ++state) {
        if (state->tail == tail) {
            return true;
        }
    }
    return false;
}

// The keys a log's recordings are kept under: its key, and the one its first line's CR may have
// left.
void addkeys(const LogKey& key, std::vector<Digest>& keys) {
    keys.push_back(key.key);
    if (key.lengthbeforelf > 0) {
        keys.push_back(key.beforelf);
    }
}

// Every change takes the locks of the keys it records in the order of the keys, so that two
// changes that record the same logs never each hold one the other waits for.
bool lockinorder(Store& store, std::vector<Digest> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return std::all_of(keys.begin(), keys.end(),
                       [&](const Digest& key) { return store.lockkey(key); });
}

// Locks the log of the key for this recording, and gives the states recorded of it, shortest
// first: those of its key, and the one its first line's CR may have left under the other.
bool lockedstates(Store& store, const LogKey& key, std::vector<LogState>& states) {
    std::vector<Digest> keys;
    addkeys(key, keys);
    if (!lockinorder(store, keys) || !store.logstates(key.key, states)) {
        return false;
    }
    if (key.lengthbeforelf > 0) {
        std::vector<LogState> other;
        if (!store.logstates(key.beforelf, other)) {
            return false;
        }
        // Any longer one is of a log whose first line ends with a lone CR.
        for (const LogState& state : other) {
            if (state.length == key.lengthbeforelf) {
                states.push_back(state);
            }
        }
    }
    std::sort(states.begin(), states.end(),
              [](const LogState& a, const LogState& b) { return a.length < b.length; });
    return true;
}

bool inpairorder(const Sighting& a, const Sighting& b) {
    return std::tie(a.alias, a.address) < std::tie(b.alias, b.address);
}

// Lists of sightings in pair order merged into one: where each stands is merged, in pairs of lists
// at once, and each sighting then moved once to its place, in pieces at once.
std::vector<Sighting> mergedinorder(std::vector<std::vector<Sighting>> lists, unsigned jobs) {
    if (lists.size() <= 1) {
        return lists.empty() ? std::vector<Sighting>() : std::move(lists[0]);
    }
    std::vector<std::vector<Sighting*>> orders(lists.size());
    runparallel(lists.size(), jobs, [&](std::size_t k) {
        orders[k].reserve(lists[k].size());
        for (Sighting& sighting : lists[k]) {
            orders[k].push_back(&sighting);
        }
    });
    const auto before = [](const Sighting* a, const Sighting* b) { return inpairorder(*a, *b); };
    while (orders.size() > 1) {
        std::vector<std::vector<Sighting*>> merged(orders.size() / 2);
        runparallel(merged.size(), jobs, [&](std::size_t k) {
            const std::vector<Sighting*>& a = orders[2 * k];
            const std::vector<Sighting*>& b = orders[2 * k + 1];
            merged[k].reserve(a.size() + b.size());
            std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged[k]),
                       before);
        });
        if (orders.size() % 2 == 1) {
            merged.push_back(std::move(orders.back()));
        }
        orders = std::move(merged);
    }
    const std::vector<Sighting*>& order = orders[0];
    std::vector<Sighting> all(order.size());
    constexpr std::size_t piece = 1 << 14;
    runparallel((order.size() + piece - 1) / piece, jobs, [&](std::size_t k) {
        for (std::size_t i = k * piece; i < std::min(order.size(), (k + 1) * piece); ++i) {
            all[i] = std::move(*order[i]);
        }
    });
    return all;
}

// What one range of a log comes to.
struct RangeReading {
    RangeClock clock;
    SightingTable<Local> entries;  // of the connect lines after the last state matched
    bool matched = false;          // whether a recorded state ends in the range
    std::int64_t beforematch = 0;  // connect lines up to the last state matched
    std::int64_t counted = 0;      // connect lines after it
    LogState state;                // at the range's last line end, when it has one
    PairList pairs;
};

// Reads the lines of a range that starts at offset of the log, run being its first run of
// lines, before the last bytes before it, and states the log's recorded states in the order of
// their lengths. liveend is where the bytes written so far of a log still being written end
// (-1: none).
void readrange(LineReader& reader, std::string_view run, std::int64_t offset, std::string before,
               const std::vector<LogState>& states, bool withpairs, std::int64_t liveend,
               RangeReading& range) {
    DistinctPairs pairs;
    // Many lines repeat the stamp of the line before, which is then not read again.
    char stampbytes[19];
    std::size_t stamplength = 0;
    const auto samestamp = [&](std::string_view line) {
        // Of the two lengths a stamp has, each compared as a whole at once.
        return stamplength == 10 ? line.size() >= 10 && std::memcmp(line.data(), stampbytes, 10) == 0
                                 : stamplength == 19 && line.size() >= 19 &&
                                       std::memcmp(line.data(), stampbytes, 19) == 0;
    };
    static const TextSearch marker(connectionmarker);
    std::int64_t counted = 0;     // connect lines since the last state matched
    std::int64_t ended = offset;  // just after the last line end read
    // The states that end in this range.
    std::size_t nextstate = static_cast<std::size_t>(
        std::upper_bound(states.begin(), states.end(), offset,
                         [](std::int64_t at, const LogState& state) { return at < state.length; }) -
        states.begin());
    // Every line up to a recorded state that ends at offset end of the run, and that this log's
    // bytes match, is in the history.
    const auto matchstates = [&](std::size_t end) {
        const std::int64_t length = offset + static_cast<std::int64_t>(end);
        while (nextstate < states.size() && states[nextstate].length < length) {
            ++nextstate;
        }
        for (; nextstate < states.size() && states[nextstate].length == length; ++nextstate) {
            if (states[nextstate].tail == tailhash(before, run, end)) {
                range.matched = true;
                range.beforematch += counted;
                counted = 0;
                range.entries.clear();
            }
        }
    };
    while (!run.empty()) {
        std::size_t at = 0;
        while (at < run.size()) {
            const char* linebegin = run.data() + at;
            const char* lineend = findlineend(linebegin, run.data() + run.size());
            const auto length = static_cast<std::size_t>(lineend - linebegin);
            std::size_t next = at + length;
            if (next == run.size() ||
                (offset + static_cast<std::int64_t>(next) + 1 == liveend && run[next] == '\r' &&
                 (offset + static_cast<std::int64_t>(at) == 0 ||
                  !recordedat(states, offset + static_cast<std::int64_t>(next) + 1,
                              tailhash(before, run, next + 1))))) {
                // The last line of the log without a line end: the server may still be writing
                // it, so it counts once it is whole. In a log still being written, a CR last may
                // yet be the start of a CR LF, unless a merge of the log took it for a line end;
                // but the first line's waits all the same, as its line end is part of the key
                // the log is recorded under.
                at = next;
                break;
            }
            const bool crlf = run[next] == '\r' && next + 1 < run.size() && run[next + 1] == '\n';
            next += crlf ? 2 : 1;
            std::string_view line(linebegin, length);
            // A log that its server went on writing at its old offset after it was copied and
            // emptied (logrotate's copytruncate) holds a hole of NUL bytes, glued to the next
            // line and no part of it.
            if (!line.empty() && line[0] == '\0') {
                line.remove_prefix(std::min(line.find_first_not_of('\0'), line.size()));
            }
            if (!line.empty() && line[0] == '[' &&
                !samestamp(line)) {
                if (const auto stamp = linestamp(line)) {
                    range.clock.stamp(*stamp);
                    stamplength = stamp->day ? 19 : 10;
                    std::memcpy(stampbytes, line.data(), stamplength);
                }
            }
            if (line.size() > aliasstart && line[aliasstart - 1] == '(') {
                const char* found = marker.find(line.data() + aliasstart, line.data() + line.size());
                if (found != line.data() + line.size()) {
                    const auto pair = parseconnectionline(
                        line, static_cast<std::size_t>(found - line.data()));
                    if (withpairs) {
                        pairs.add(pair->alias, pair->address);
                    }
                    const Local when = range.clock.now();
                    Entry<Local>& entry = range.entries.find(pair->alias, pair->address, when);
                    entry.last = when;
                    ++entry.times;
                    ++counted;
                }
            }
            at = next;
            ended = offset + static_cast<std::int64_t>(at);
            // A log read while its writer had written the CR of a CR LF and not yet the LF was
            // recorded up to the CR, which ended its last line then: that state, between the
            // two, holds this line as well.
            if (crlf) {
                matchstates(at - 1);
            }
            matchstates(at);
        }
        if (ended > offset) {
            range.state.length = ended;
            range.state.tail = tailhash(before, run, static_cast<std::size_t>(ended - offset));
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
    range.counted = counted;
    if (withpairs) {
        range.pairs = pairs.takesorted();
    }
}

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

bool locklogs(Store& store, const std::vector<std::string>& names) {
    if (names.size() < 2) {
        return true;
    }
    std::vector<Digest> keys;
    for (const std::string& name : names) {
        // A stream is read once, when it is recorded; a log that cannot be read is told of then.
        struct stat status {};
        InputFile log;
        if (name == "-" || ::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            !log.open(name, Input::log)) {
            continue;
        }
        LineReader reader(log.source());
        const LogKey key = keyof(reader.readlines());
        if (!reader.failed()) {
            addkeys(key, keys);
        }
    }
    return lockinorder(store, keys);
}

bool readlog(Store& store, InputFile& log, const LogClock& clock, const LogReadingOptions& options,
             std::vector<PairList>* pairs, LogReading& reading, std::string& problem) {
    int descriptor = -1;
    std::uint64_t size = 0;
    const std::uint64_t count =
        options.jobs > 1 && log.regular(descriptor, size)
            ? std::min<std::uint64_t>(options.jobs, size / std::max<std::uint64_t>(
                                                               options.rangesize, 1))
            : 1;
    std::vector<std::uint64_t> cuts;
    ReadAt readat;
    if (count > 1) {
        readat = fileat(descriptor);
        cuts = linecuts(readat, size, static_cast<std::size_t>(count));
    }
    // A log read in one pass: its first run of lines gives its key, and is read on from.
    std::optional<LineReader> whole;
    std::string_view firstrun;
    LogKey key;
    if (cuts.empty()) {
        whole.emplace(log.source());
        firstrun = whole->readlines();
        key = keyof(firstrun);
    } else {
        RangeSource start(readat, 0, RangeSource::toend);
        LineReader reader(start);
        key = keyof(reader.readlines());
        if (reader.failed()) {
            problem = "cannot read the log";
            return false;
        }
    }
    reading.key = key.key;
    std::vector<LogState> states;
    if (!lockedstates(store, key, states)) {
        problem = store.problem();
        return false;
    }

    std::vector<RangeReading> ranges;
    if (cuts.empty()) {
        ranges.resize(1);
        readrange(*whole, firstrun, 0, {}, states, pairs != nullptr, -1, ranges[0]);
        if (whole->failed()) {
            problem = "cannot read the log";
            return false;
        }
    } else {
        ranges.resize(cuts.size() - 1);
        std::vector<char> failed(ranges.size(), 0);
        runparallel(ranges.size(), options.jobs, [&](std::size_t k) {
            const std::uint64_t from = cuts[k];
            const std::uint64_t to = k + 2 == cuts.size() ? RangeSource::toend : cuts[k + 1];
            if (from == to) {
                return;
            }
            std::string before(static_cast<std::size_t>(std::min<std::uint64_t>(from, tailsize)),
                               '\0');
            if (!before.empty() &&
                readat(before.data(), before.size(), from - before.size()) !=
                    static_cast<std::ptrdiff_t>(before.size())) {
                failed[k] = 1;
                return;
            }
            RangeSource source(readat, from, to);
            LineReader reader(source);
            const std::string_view run = reader.readlines();
            readrange(reader, run, static_cast<std::int64_t>(from), std::move(before), states,
                      pairs != nullptr, -1, ranges[k]);
            failed[k] = reader.failed() ? 1 : 0;
        });
        if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
            problem = "cannot read the log";
            return false;
        }
    }

    // The ranges joined in order: their days counted on, and their sightings added up from the
    // last recorded state that matched.
    Timeline timeline(clock);
    std::vector<RangeBase> bases;
    std::size_t from = 0;  // the first range whose sightings count
    std::int64_t counted = 0;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        RangeReading& range = ranges[k];
        bases.push_back(timeline.enter(range.clock));
        if (range.matched) {
            reading.before += counted + range.beforematch;
            counted = 0;
            from = k;
        }
        counted += range.counted;
        if (range.state.length > 0) {
            reading.state = range.state;
        }
        if (pairs != nullptr) {
            pairs->push_back(std::move(range.pairs));
        }
    }
    reading.recorded = counted;
    // Each pair's sightings in the ranges are added up by one of several parts, chosen by its
    // hash, each part then put in order; the parts are then merged.
    const std::size_t parts = ranges.size();
    std::vector<std::vector<Sighting>> sorted(parts);
    runparallel(parts, options.jobs, [&](std::size_t part) {
        SightingTable<Reading> entries;
        for (std::size_t k = from; k < ranges.size(); ++k) {
            for (auto& item : ranges[k].entries.items()) {
                // The high bits: the low ones choose the slots of the part's table.
                if ((item.hash >> 40) % parts != part) {
                    continue;
                }
                Entry<Reading>& entry = entries.take(item.hash, item.alias, item.address,
                                                     bases[k].of(item.entry.first));
                entry.last = bases[k].of(item.entry.last);
                entry.times += item.entry.times;
            }
        }
        std::vector<Sighting>& sightings = sorted[part];
        sightings.reserve(entries.items().size());
        for (auto& item : entries.items()) {
            sightings.push_back(Sighting{std::move(item.alias), std::move(item.address),
                                         timeline.resolved(item.entry.first),
                                         timeline.resolved(item.entry.last), item.entry.times});
        }
        std::sort(sightings.begin(), sightings.end(), inpairorder);
    });
    reading.sightings = mergedinorder(std::move(sorted), options.jobs);
    return true;
}

// A live log's batches are the ranges of one log, read one after another: each is read as readlog
// reads a range, and joined to those before it as readlog joins its ranges.
struct LiveLog::Held {
    ReadAt earlier;
    LogClock clock;
    std::optional<Timeline> timeline;  // of the batches recorded
    std::int64_t recordedto = 0;       // just after the last recorded line
    std::string before;                // the last tailsize bytes before it
    std::int64_t memoryat = 0;         // the offset of the first byte of memory
    std::string memory;
    // Whether a line end that a reading takes was given since recordedto, and whether the last
    // byte given is a CR, which ends a line once any byte follows it.
    bool lineend = false;
    bool lastcr = false;
    std::optional<Digest> key;
    bool cut = false;
    std::vector<LogState> states;      // of the last reading
    std::vector<LogState> superseded;  // what the last reading makes needless
    // The states that the last recorded reading added to the store, and those that the reading
    // before it added.
    std::vector<LogState> added;
    std::vector<LogState> addedbefore;
    // What the last reading leaves, to take the place of the above once it is recorded.
    struct Read {
        Timeline timeline;
        std::int64_t to;
        std::string before;
    };
    std::optional<Read> read;

    // The last tailsize bytes before at, which is recordedto or later.
    bool tailat(std::int64_t at, std::string& tail) const {
        const std::int64_t from = std::max(recordedto, at - static_cast<std::int64_t>(tailsize));
        tail.assign(before, before.size() - std::min(before.size(),
                                                     static_cast<std::size_t>(tailsize -
                                                                              (at - from))));
        if (from < memoryat) {
            std::string bytes(static_cast<std::size_t>(std::min(at, memoryat) - from), '\0');
            if (earlier == nullptr ||
                earlier(bytes.data(), bytes.size(), static_cast<std::uint64_t>(from)) !=
                    static_cast<std::ptrdiff_t>(bytes.size())) {
                return false;
            }
            tail += bytes;
        }
        if (at > memoryat) {
            const std::int64_t start = std::max(from, memoryat);
            tail.append(memory, static_cast<std::size_t>(start - memoryat),
                        static_cast<std::size_t>(at - start));
        }
        return true;
    }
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
                   (end != std::string_view::npos && (end + 1 < bytes.size() || bytes[end] == '\n'));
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
    return held_->recordedto;
}

bool LiveLog::read(Store& store, const LogClock& clock, LogReading& reading,
                   std::string& problem) {
    Held& held = *held_;
    held.read.reset();
    held.states.clear();
    held.superseded.clear();
    const std::int64_t from = held.recordedto;
    const std::int64_t earlierto = std::max(held.memoryat, from);
    RangeSource earlier(held.earlier, static_cast<std::uint64_t>(from),
                        static_cast<std::uint64_t>(earlierto));
    MemorySource memory(std::string_view(held.memory)
                            .substr(static_cast<std::size_t>(earlierto - held.memoryat)));
    ChainSource log(earlier, memory);
    LineReader reader(log);
    const std::string_view run = reader.readlines();
    const LogKey key = held.key ? LogKey{*held.key} : keyof(run);
    reading.key = key.key;
    std::vector<LogState> states;
    if (!lockedstates(store, key, states)) {
        problem = store.problem();
        return false;
    }
    // A state that ends past the bytes given but within the file may be of this log, recorded by
    // a merge that read further than the watch has yet: the lines wait until they reach it, which
    // they soon do, so as not to be recorded twice. One past the file's end is another log's.
    const auto given = held.memoryat + static_cast<std::int64_t>(held.memory.size());
    const auto past = std::upper_bound(
        states.begin(), states.end(), given,
        [](std::int64_t at, const LogState& state) { return at < state.length; });
    char byte = 0;
    if (past != states.end() && held.earlier != nullptr &&
        held.earlier(&byte, 1, static_cast<std::uint64_t>(past->length - 1)) == 1) {
        return true;
    }
    RangeReading range;
    readrange(reader, run, from, held.before, states, false, given, range);
    if (reader.failed()) {
        problem = "cannot read the log";
        return false;
    }
    if (log.firstread() < earlierto - from) {
        problem = cutshort;
        return false;
    }
    held.clock = clock;
    Timeline timeline = held.timeline ? *held.timeline : Timeline(held.clock);
    const RangeBase base = timeline.enter(range.clock);
    reading.before = range.matched ? range.beforematch : 0;
    reading.recorded = range.counted;
    reading.sightings.reserve(range.entries.items().size());
    for (auto& item : range.entries.items()) {
        reading.sightings.push_back(Sighting{std::move(item.alias), std::move(item.address),
                                             timeline.resolved(base.of(item.entry.first)),
                                             timeline.resolved(base.of(item.entry.last)),
                                             item.entry.times});
    }
    std::sort(reading.sightings.begin(), reading.sightings.end(), inpairorder);
    if (range.state.length > from) {
        reading.state = range.state;
        if (held.cut && from >= held.memoryat) {
            // Each line end but the last, as the line reader finds them, and the CR of each
            // CR LF: a copy that stops after it takes it for a line end.
            const std::string_view lines = std::string_view(held.memory).substr(
                static_cast<std::size_t>(from - held.memoryat),
                static_cast<std::size_t>(range.state.length - from));
            std::string tail;
            const auto stateat = [&](std::size_t at) {
                if (held.tailat(from + static_cast<std::int64_t>(at), tail)) {
                    held.states.push_back(
                        LogState{from + static_cast<std::int64_t>(at), sha256(tail)});
                }
            };
            for (std::size_t at = 0; at < lines.size();) {
                const char* end = findlineend(lines.data() + at, lines.data() + lines.size());
                at = static_cast<std::size_t>(end - lines.data());
                const bool crlf =
                    at + 1 < lines.size() && lines[at] == '\r' && lines[at + 1] == '\n';
                if (crlf) {
                    stateat(at + 1);
                }
                at += crlf ? 2 : 1;
                if (at < lines.size()) {
                    stateat(at);
                }
            }
        }
        held.states.push_back(range.state);
        // A state is needed while a copy of the log of its length may still be merged. The
        // log's file, renamed or not, grows from the newest. A copy that copytruncate makes
        // before the cut stops anywhere in the last reading of the log, or where the reading
        // before it ended, when the cut came just after it, or further back, where a reading
        // came between the copy and the cut: the last reading of a log cut short drops nothing,
        // and every other keeps the states of the reading before it. What the reading before
        // that added is needless then. A state this log found in the store (stored by a merge,
        // whose log may be a copy that is merged again, or by another watch) is never dropped.
        if (!held.cut) {
            held.superseded = held.addedbefore;
        }
        std::string tail;
        if (!held.tailat(range.state.length, tail)) {
            problem = cutshort;
            return false;
        }
        held.read.emplace(Held::Read{timeline, range.state.length, std::move(tail)});
    }
    if (!held.key && range.state.length > 0) {
        held.key = reading.key;
    }
    return true;
}

const std::vector<LogState>& LiveLog::states() const {
    return held_->states;
}

const std::vector<LogState>& LiveLog::superseded() const {
    return held_->superseded;
}

void LiveLog::cut() {
    held_->cut = true;
}

void LiveLog::recorded(std::vector<LogState> added) {
    Held& held = *held_;
    // What is left is a line not ended yet, or one ended by a CR last.
    held.lineend = false;
    if (!held.read) {
        return;
    }
    if (!held.cut) {
        held.addedbefore = std::move(held.added);
        held.added = std::move(added);
    }
    held.superseded.clear();
    held.timeline.emplace(held.read->timeline);
    held.recordedto = held.read->to;
    held.before = std::move(held.read->before);
    held.read.reset();
    if (held.recordedto > held.memoryat) {
        held.memory.erase(0, static_cast<std::size_t>(held.recordedto - held.memoryat));
        held.memoryat = held.recordedto;
    }
}

}  // namespace logutil::history

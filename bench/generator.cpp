// Writes the benchmark's inputs: a server log shaped like a busy server's, and an IP list.
// Both are fully determined by their arguments and the seed, so every run times the same bytes.
//
//   logutil_gen log PATH BYTES [PAIRS] [SEED]
//   logutil_gen list PATH ENTRIES [PAIRS] [SEED]
//
// PAIRS is the number of distinct alias and address pairs the log's players use (default: 280
// thousand per gigabyte of log); an IP list made with the same PAIRS and SEED holds some of them,
// so adding the list to the logged values merges real repeats.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1; the slight bias of the modulo does not matter here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    bool chance(std::uint32_t inthousand) { return below(1000) < inthousand; }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

template <std::size_t n>
std::string_view pick(Random& random, const std::array<std::string_view, n>& words) {
    return words[random.below(n)];
}

constexpr std::array<std::string_view, 40> syllables{
    "ka",  "zor", "ri", "mo",  "vex", "dra", "lin", "tor", "sha", "qu",
    "bel", "nix", "ar", "gor", "fen", "ly",  "rax", "so",  "pit", "wen",
    "do",  "kil", "xa", "mur", "ob",  "ty",  "ral", "cy",  "ven", "ju",
    "sk",  "ull", "fr", "ag",  "ne",  "th",  "rok", "em",  "zz",  "ion"};
constexpr std::array<std::string_view, 8> tags{"[Q2]", "-=", "{RA}", "[LAN]",
                                               "x",    "|",  "DM_",  "(TF)"};
constexpr std::array<std::string_view, 12> maps{"q2dm1", "q2dm2",  "q2dm3",  "q2dm8",
                                                "base1", "base2",  "city3",  "fact2",
                                                "ware1", "mintro", "q2ctf1", "q2ctf4"};
constexpr std::array<std::string_view, 16> chat{"gg",
                                                "lol nice shot",
                                                "who is camping the rail again",
                                                "brb",
                                                "ping is terrible tonight",
                                                "rematch?",
                                                "that was a lucky rocket",
                                                "anyone up for ctf",
                                                "map vote please",
                                                "lag",
                                                "anyone seen the admin",
                                                "stop spawn killing",
                                                "hi all",
                                                "nice one",
                                                "sorry for the ping, on hotel wifi",
                                                "ok last map"};
constexpr std::array<std::string_view, 8> frags{
    " was railed by ",        " ate ",           " was blasted by ",  " caught a grenade from ",
    " was machinegunned by ", " was gunned by ", " was squished by ", " was melted by "};

// A Quake 2 name: at most 15 characters, a few with a high-bit byte (the game's coloured text).
std::string makealias(Random& random) {
    std::string alias;
    if (random.chance(150)) {
        alias += pick(random, tags);
    }
    const std::uint32_t parts = 1 + random.below(3);
    for (std::uint32_t i = 0; i < parts; ++i) {
        alias += pick(random, syllables);
    }
    if (random.chance(400) && alias[0] >= 'a' && alias[0] <= 'z') {
        alias[0] = static_cast<char>(alias[0] - 'a' + 'A');
    }
    if (random.chance(300)) {
        alias += std::to_string(random.below(1000));
    }
    if (random.chance(40)) {
        alias[random.below(static_cast<std::uint32_t>(alias.size()))] |= '\x80';
    }
    if (random.chance(30)) {
        const std::uint32_t at = random.below(static_cast<std::uint32_t>(alias.size()));
        alias.insert(alias.begin() + at, ' ');
    }
    alias.resize(std::min<std::size_t>(alias.size(), 15));
    return alias;
}

std::string makeaddress(Random& random) {
    std::string address = std::to_string(1 + random.below(223));
    for (int i = 0; i < 3; ++i) {
        address += '.';
        address += std::to_string(random.below(256));
    }
    return address;
}

using Pair = std::pair<std::string, std::string>;

struct PairHash {
    std::size_t operator()(const Pair& p) const {
        return std::hash<std::string>{}(p.first) * 31 + std::hash<std::string>{}(p.second);
    }
};

// The players of the server: distinct pairs, most aliases with one address, some with two or three.
std::vector<Pair> makepool(std::uint32_t count, std::uint64_t seed) {
    Random random(seed);
    std::vector<Pair> pool;
    pool.reserve(count);
    std::unordered_set<std::string> aliases;
    std::unordered_set<Pair, PairHash> pairs;
    while (pool.size() < count) {
        std::string alias = makealias(random);
        if (!aliases.insert(alias).second) {
            continue;
        }
        const std::uint32_t addresses = random.chance(700) ? 1 : 2 + random.below(2);
        for (std::uint32_t i = 0; i < addresses && pool.size() < count; ++i) {
            Pair pair{alias, makeaddress(random)};
            if (pairs.insert(pair).second) {
                pool.push_back(std::move(pair));
            }
        }
    }
    // Players come and go over the years: shuffle so new players keep appearing throughout.
    for (std::size_t i = pool.size(); i > 1; --i) {
        std::swap(pool[i - 1], pool[random.below(static_cast<std::uint32_t>(i))]);
    }
    return pool;
}

class Output {
public:
    explicit Output(const char* path) : file_(std::fopen(path, "wb")) {}
    ~Output() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool ok() const { return file_ != nullptr; }
    void write(std::string_view text) {
        buffer_.append(text);
        written_ += text.size();
        if (buffer_.size() >= (1u << 20)) {
            flush();
        }
    }
    bool close() {
        flush();
        const bool good = std::ferror(file_) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return good && closed;
    }
    std::uint64_t written() const { return written_; }

private:
    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }

    std::FILE* file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

std::string timestamp(std::uint64_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "[%02u:%02u:%02u] ",
                  static_cast<unsigned>(seconds / 3600 % 24),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

// Rare lines that sit on the edges of the connection format; each yields a pair or is skipped
// for a reason of its own.
std::string edgeline(Random& random, const std::string& time, const Pair& pair) {
    switch (random.below(6)) {
        case 0:  // marker right at position 21: empty alias
            return time + "Server: ( connected from " + pair.second + ")";
        case 1:  // line ends right after the marker: empty address
            return time + "Server: (" + pair.first + " connected from";
        case 2:  // the marker before position 21 does not count, the later one does
            return "[ connected from xx(" + pair.first + " connected from " + pair.second + ")";
        case 3:  // no closing parenthesis: the address loses its last digit
            return time + "Server: (" + pair.first + " connected from " + pair.second;
        case 4:  // shorter than twenty characters
            return "( connected from 1)";
        default:  // empty alias and empty address
            return time + "Server: ( connected from x";
    }
}

int writelog(const char* path, std::uint64_t bytes, std::uint32_t paircount, std::uint64_t seed) {
    const std::vector<Pair> pool = makepool(paircount, seed);
    Random random(seed ^ 0x5bd1e995ULL);
    Output out(path);
    if (!out.ok()) {
        std::fprintf(stderr, "logutil_gen: cannot write %s\n", path);
        return 1;
    }
    std::uint64_t clock = 12 * 3600;
    std::uint32_t used = 0;  // pool[0 .. used - 1] have connected at least once
    std::uint64_t connections = 0;
    std::string line;
    while (out.written() < bytes) {
        clock += random.below(4);
        const std::string time = timestamp(clock);
        const std::uint32_t kind = random.below(1000);
        line.clear();
        if (kind < 50 && !pool.empty()) {
            // One line in twenty: a connection. New players join at the pace that uses up the
            // pool by the end of the file; everyone else is a returning player, the regulars
            // more often than the rest.
            const double expected = static_cast<double>(bytes - out.written()) *
                                    static_cast<double>(connections + 1) /
                                    static_cast<double>(std::max<std::uint64_t>(out.written(), 1));
            const double fresh = (pool.size() - used) / std::max(expected, 1.0);
            std::size_t which;
            if (used == 0 || (used < pool.size() && random.unit() < fresh)) {
                which = used++;
            } else {
                const double u = random.unit();
                which = static_cast<std::size_t>(u * u * used);
            }
            ++connections;
            line = time + "Server: (" + pool[which].first + " connected from " +
                   pool[which].second + ")";
        } else if (kind < 51 && !pool.empty()) {
            line = edgeline(random, time, pool[random.below(std::max<std::uint32_t>(used, 1))]);
        } else {
            const std::string& who =
                pool.empty() ? std::string("player") : pool[random.below(paircount)].first;
            const std::string& other =
                pool.empty() ? std::string("other") : pool[random.below(paircount)].first;
            if (kind < 450) {
                line = time + who + ": " + std::string(pick(random, chat));
            } else if (kind < 850) {
                line = time + who + std::string(pick(random, frags)) + other;
            } else if (kind < 900) {
                line = time + "Server: (map changed to " + std::string(pick(random, maps)) + ")";
            } else if (kind < 940) {
                line = time + "Server: (" + who + " disconnected)";
            } else if (kind < 955) {
                // The marker, but not with "(" as the 20th character.
                line = time + "(" + who + " connected from " + makeaddress(random) + ")";
            } else if (kind < 960) {
                line = time + who + ": I connected from work lol";
            } else if (kind < 975) {
                // "(" as the 20th character, but the marker in another case.
                line = time + "Server: (" + who + " Connected from " + makeaddress(random) + ")";
            } else if (kind < 990) {
                line = time + who + " entered the game";
            } else {
                line.clear();  // an empty line
            }
        }
        // Logs copied from Windows and from Linux servers end up in one file.
        line += random.chance(700) ? "\r\n" : "\n";
        out.write(line);
    }
    if (!out.close()) {
        std::fprintf(stderr, "logutil_gen: writing %s failed\n", path);
        return 1;
    }
    std::printf("%s: %llu bytes, %llu connection lines, %u distinct players' pairs\n", path,
                static_cast<unsigned long long>(out.written()),
                static_cast<unsigned long long>(connections), used);
    return 0;
}

int writelist(const char* path, std::uint32_t entries, std::uint32_t paircount,
              std::uint64_t seed) {
    // A quarter of the list are players of the log, the rest come from other servers' logs.
    const std::vector<Pair> pool = makepool(paircount, seed);
    Random random(seed ^ 0x27d4eb2fULL);
    Output out(path);
    if (!out.ok()) {
        std::fprintf(stderr, "logutil_gen: cannot write %s\n", path);
        return 1;
    }
    const std::vector<Pair> others =
        makepool(entries - std::min<std::uint32_t>(entries / 4, paircount), seed ^ 0xabcdefULL);
    std::size_t nextother = 0;
    std::string line;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const Pair* pair;
        if (nextother < others.size() && (pool.empty() || random.below(4) != 0)) {
            pair = &others[nextother++];
        } else {
            pair = &pool[random.below(static_cast<std::uint32_t>(pool.size()))];
        }
        line = pair->first + ", " + pair->second + "\r\n";
        if (random.chance(1)) {
            line += "\r\n";  // an empty line, which the reader skips
        }
        out.write(line);
    }
    if (!out.close()) {
        std::fprintf(stderr, "logutil_gen: writing %s failed\n", path);
        return 1;
    }
    std::printf("%s: %u entries, %llu bytes\n", path, entries,
                static_cast<unsigned long long>(out.written()));
    return 0;
}

bool number(const char* text, std::uint64_t& value) {
    const std::string_view s(text);
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    std::uint64_t size = 0;
    std::uint64_t pairs = 0;
    std::uint64_t seed = 20260101;
    const bool ok = (mode == "log" || mode == "list") && argc >= 4 && argc <= 6 &&
                    number(argv[3], size) && (argc < 5 || number(argv[4], pairs)) &&
                    (argc < 6 || number(argv[5], seed)) && size <= (std::uint64_t{1} << 40) &&
                    pairs < (std::uint64_t{1} << 31);
    if (!ok || (mode == "list" && size >= (std::uint64_t{1} << 31))) {
        std::fprintf(stderr,
                     "usage: logutil_gen log PATH BYTES [PAIRS] [SEED]\n"
                     "       logutil_gen list PATH ENTRIES [PAIRS] [SEED]\n");
        return 2;
    }
    if (argc < 5) {
        pairs = mode == "log" ? std::max<std::uint64_t>(size * 280000 / (1ULL << 30), 1) : 280000;
    }
    const auto paircount = static_cast<std::uint32_t>(pairs);
    return mode == "log" ? writelog(argv[2], size, paircount, seed)
                         : writelist(argv[2], static_cast<std::uint32_t>(size), paircount, seed);
}

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "files/iplistfile.hpp"
#include "files/listpieces.hpp"
#include "pairs/combine.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "runtime/regularfile.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

using testing::listof;
using testing::Pairs;
using testing::pairsof;
using testing::TempDir;

const std::string longalias(300, 'z');

// Lines of an IP list of every kind a range can begin or end at: inside a CR LF, after a lone CR
// or LF, inside a line longer than a range, at the bytes of a byte-order mark that begin a line
// after the first (an alias's, to be kept), and in a last line without a line end.
const std::string awkwardentries[] = {
    "Alpha, 10.0.0.1\r\n",
    "Beta, 10.0.0.2\r",
    "Gamma, 10.0.0.3\n",
    longalias + ", 10.0.0.4\r\n",
    "\r\n\r\n",
    "no comma here\r\n",
    "\xEF\xBB\xBFMarked, 10.0.0.5\r\n",
    "Alpha, 10.0.0.1\n\r",
    "Comma, in alias, 10.0.0.6\r\n",
    "Last, 10.0.0.7",
};

// A file held open for reading while a test reads it.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : descriptor_(::open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

// The list of the file at descriptor as one reader reads it.
PairList readwhole(int descriptor) {
    RangeSource source(fileat(descriptor), 0, RangeSource::toend);
    LineReader reader(source);
    PairList list = readiplist(reader);
    EXPECT_FALSE(reader.failed());
    return list;
}

std::string awkwardlist(std::size_t pad) {
    std::string list = "\xEF\xBB\xBF" + std::string(pad, 'x') + ", 1.1\r\n";
    for (const std::string& line : awkwardentries) {
        list += line;
    }
    return list;
}

Pairs joined(const std::vector<PairList>& pieces) {
    Pairs pairs;
    for (const PairList& piece : pieces) {
        const Pairs more = pairsof(piece);
        pairs.insert(pairs.end(), more.begin(), more.end());
    }
    return pairs;
}

// The entries a list's pieces hold are those of one reader, in file order, whatever the number of
// threads and wherever the cuts fall; the mark at the file's start alone is left out.
TEST(ReadListPieces, HoldTheEntriesOfOneReaderWhateverTheNumberOfThreads) {
    TempDir dir;
    bool cutatmark = false;
    for (std::size_t pad = 0; pad < 80; ++pad) {
        const std::string list = awkwardlist(pad);
        const std::string path = dir.write("list" + std::to_string(pad) + ".txt", list);
        const OpenFile file(path);
        const PairList one = readwhole(file.descriptor());
        ASSERT_EQ(pairsof(one).size(), 10u);
        for (unsigned jobs = 1; jobs <= 8; ++jobs) {
            std::vector<PairList> pieces;
            std::string problem;
            ASSERT_TRUE(readlistpieces(fileat(file.descriptor()), jobs, pieces, problem, 1));
            ASSERT_EQ(joined(pieces), pairsof(one)) << "pad " << pad << ", " << jobs << " threads";
            // Only the lines that hold a text, the bytes of a mark among them.
            for (const std::string text : {"Alpha", "10.0.0", "\xEF\xBB\xBF", "zz", "\r"}) {
                RangeSource source(fileat(file.descriptor()), 0, RangeSource::toend);
                LineReader reader(source);
                const Pairs holding = pairsof(readiplistholding(reader, text));
                ASSERT_TRUE(readlistpiecesholding(fileat(file.descriptor()), text, jobs, pieces,
                                                  problem, 1));
                ASSERT_EQ(joined(pieces), holding) << "pad " << pad << ", " << jobs << " threads";
            }
            const std::size_t mark = list.find("\xEF\xBB\xBFMarked");
            for (std::size_t k = 1; k < jobs; ++k) {
                cutatmark =
                    cutatmark || list.size() / jobs * k + list.size() % jobs * k / jobs == mark;
            }
        }
    }
    EXPECT_TRUE(cutatmark) << "no cut aimed at the bytes of a mark that begin a line";
}

// A list big enough for every step of a merge to be spread over threads: aliases from a few
// syllables, so that many share their first bytes and many pairs repeat, and some too long to be
// held in a slot.
std::string biglist(std::mt19937& random, std::size_t entries) {
    static const char* const syllables[] = {"ka", "zor", "ri", "mo", "[Q2]", "x", "DM_", "ar"};
    std::string list;
    for (std::size_t k = 0; k < entries; ++k) {
        std::string alias;
        for (std::uint32_t n = 1 + random() % 4; n > 0; --n) {
            alias += syllables[random() % std::size(syllables)];
        }
        if (random() % 50 == 0) {
            alias += "-stretched-past-a-slot";
        }
        list += alias + ", 10." + std::to_string(random() % 4) + "." +
                std::to_string(random() % 8) + ".1\r\n";
    }
    return list;
}

std::string sortedlines(const std::string& list, bool distinct) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find("\r\n", at);
        lines.push_back(list.substr(at, end + 2 - at));
        at = end + 2;
    }
    // The order of the list's pairs: by alias, then by address.
    const auto pairof = [](const std::string& line) {
        const std::size_t comma = line.rfind(',');
        return std::pair(line.substr(0, comma), line.substr(comma + 2));
    };
    std::sort(lines.begin(), lines.end(),
              [&](const std::string& a, const std::string& b) { return pairof(a) < pairof(b); });
    if (distinct) {
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    std::string sorted;
    for (const std::string& line : lines) {
        sorted += line;
    }
    return sorted;
}

// Each step of a merge on threads gives what it gives on one, for a list in no order, one in
// order with its repeats (runs of which the cuts split), and one in order with each pair once:
// the list put in order from its pieces, the logs' pairs merged into it, and its records.
TEST(MergeOnThreads, GivesTheListOfOneThreadWhateverTheNumberOfThreads) {
    TempDir dir;
    std::mt19937 random(7);
    const std::string unsorted = biglist(random, 300000);
    PairList logged = combined(PairList(), listof({{"Alpha", "10.0.0.1"},
                                                   {"ar", "10.0.0.1"},
                                                   {"kazor", "10.1.1.1"},
                                                   {"kazor", "10.1.2.1"},
                                                   {"zz-new", "10.9.9.9"}}));
    const std::string shapes[] = {unsorted, sortedlines(unsorted, false),
                                  sortedlines(unsorted, true)};
    for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
        const std::string path = dir.write("list" + std::to_string(shape) + ".txt", shapes[shape]);
        const OpenFile file(path);
        const PairList one = readwhole(file.descriptor());
        const PairList before = combined(PairList(), one);
        const PairList after = mergedinto(logged, before);
        const std::string records = iplistrecords(after);
        for (unsigned jobs : {1u, 2u, 3u, 5u, 8u}) {
            std::vector<PairList> pieces;
            std::string problem;
            ASSERT_TRUE(readlistpieces(fileat(file.descriptor()), jobs, pieces, problem, 1 << 16));
            const PairList threaded = combined(pieces, jobs);
            ASSERT_EQ(pairsof(threaded), pairsof(before)) << "shape " << shape << ", " << jobs;
            const PairList merged = mergedinto(logged, threaded, jobs);
            ASSERT_EQ(pairsof(merged), pairsof(after)) << "shape " << shape << ", " << jobs;
            EXPECT_EQ(IpListRecords(merged, jobs).text(), records)
                << "shape " << shape << ", " << jobs;
        }
    }
}

// A big list merged where its pieces lie gives what putting it in order and merging into it give
// on one thread, for a list in no order, in order with repeats and in order with each pair once,
// and logs' pairs of each kind: few, many of their own spread over the list, and none; the pairs
// the list lacks are told in order. Logs' pairs not in order, or a list of one pair alone, are
// left to the merge of the ordered list.
TEST(MergeOnThreads, PiecesMergedWhereTheyLieGiveTheListOfOneThread) {
    TempDir dir;
    std::mt19937 random(11);
    const std::string unsorted = biglist(random, 300000);
    const std::string others = biglist(random, 20000);
    const PairList fewlogged = combined(PairList(), listof({{"Alpha", "10.0.0.1"},
                                                            {"ar", "10.0.0.1"},
                                                            {"kazor", "10.1.1.1"},
                                                            {"kazor", "10.1.2.1"},
                                                            {"", "10.1.2.1"},
                                                            {"zz-new", "10.9.9.9"}}));
    const PairList manylogged =
        combined(PairList(), readwhole(OpenFile(dir.write("others.txt", others)).descriptor()));
    const std::string shapes[] = {unsorted, sortedlines(unsorted, false),
                                  sortedlines(unsorted, true)};
    for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
        const std::string path = dir.write("list" + std::to_string(shape) + ".txt", shapes[shape]);
        const OpenFile file(path);
        const PairList before = combined(PairList(), readwhole(file.descriptor()));
        const Pairs listed = pairsof(before);
        for (const PairList* logged :
             {&fewlogged, &manylogged, static_cast<const PairList*>(nullptr)}) {
            const PairList pairs = logged != nullptr ? *logged : PairList();
            const PairList after = mergedinto(pairs, before);
            Pairs lacked;
            for (const auto& pair : pairsof(pairs)) {
                if (!std::binary_search(listed.begin(), listed.end(), pair)) {
                    lacked.push_back(pair);
                }
            }
            for (unsigned jobs : {2u, 3u, 5u, 8u}) {
                std::vector<PairList> pieces;
                std::string problem;
                ASSERT_TRUE(
                    readlistpieces(fileat(file.descriptor()), jobs, pieces, problem, 1 << 16));
                PairList merged;
                PairList fresh;
                ASSERT_TRUE(mergedpieces(pairs, pieces, jobs, merged, fresh))
                    << "shape " << shape << ", " << jobs;
                pieces.clear();
                ASSERT_EQ(pairsof(merged), pairsof(after)) << "shape " << shape << ", " << jobs;
                EXPECT_EQ(pairsof(fresh), lacked) << "shape " << shape << ", " << jobs;
                EXPECT_EQ(IpListRecords(merged, jobs).text(), iplistrecords(after))
                    << "shape " << shape << ", " << jobs;
            }
        }
        std::vector<PairList> pieces;
        std::string problem;
        ASSERT_TRUE(readlistpieces(fileat(file.descriptor()), 4, pieces, problem, 1 << 16));
        PairList merged;
        PairList fresh;
        const PairList outoforder = listof({{"zz", "1"}, {"aa", "1"}});
        EXPECT_FALSE(mergedpieces(outoforder, pieces, 4, merged, fresh));
        EXPECT_EQ(pairsof(combined(pieces, 4)), listed) << "shape " << shape;
        EXPECT_FALSE(mergedpieces(fewlogged, pieces, 1, merged, fresh));
    }
    // A list of one pair, however often, is left to the merge of the ordered list, which drops
    // an empty pair standing alone.
    const std::pair<std::string, Pairs> lonepairs[] = {{", \r\n", {}}, {"a, 1\r\n", {{"a", "1"}}}};
    for (const auto& [line, kept] : lonepairs) {
        std::string same;
        for (int k = 0; k < 200000; ++k) {
            same += line;
        }
        const OpenFile file(dir.write("same.txt", same));
        std::vector<PairList> pieces;
        std::string problem;
        ASSERT_TRUE(readlistpieces(fileat(file.descriptor()), 4, pieces, problem, 1 << 16));
        ASSERT_EQ(joined(pieces).size(), 200000u);
        PairList merged;
        PairList fresh;
        EXPECT_FALSE(mergedpieces(fewlogged, pieces, 4, merged, fresh));
        Pairs expected = pairsof(fewlogged);
        expected.insert(expected.end(), kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pairsof(mergedinto(fewlogged, combined(pieces, 4), 4)), expected);
    }
}

// The records made in pieces are those made at once, a mark's bytes at the first alias included.
TEST(MergeOnThreads, RecordsInPiecesAreThoseOfOneThread) {
    for (const Pairs& pairs : {Pairs{}, Pairs{{"", ""}, {"a", ""}},
                               Pairs{{"", "1"}, {"\xEF\xBB\xBFmark", "10.0.0.1"}, {"b", "2"}},
                               Pairs{{"a", "1,2"}, {"a", "1"}}}) {
        const PairList list = listof(pairs);
        for (unsigned jobs : {1u, 4u}) {
            EXPECT_EQ(IpListRecords(list, jobs).text(), iplistrecords(list));
        }
    }
}

}  // namespace
}  // namespace logutil

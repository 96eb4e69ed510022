#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/iplistfile.hpp"
#include "pairs/search.hpp"
#include "runtime/bytesource.hpp"
#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::pairsof;

PairList readall(const std::string& bytes, std::size_t blocksize) {
    MemorySource source(bytes);
    LineReader reader(source, blocksize);
    return readiplist(reader);
}

PairList readholding(const std::string& bytes, std::size_t blocksize, std::string_view text) {
    MemorySource source(bytes);
    LineReader reader(source, blocksize);
    PairList entries = readiplistholding(reader, text);
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(reader.readlines().empty()) << "the whole list is read";
    return entries;
}

// A search finds among the lines that hold its entry what it finds among all the entries, in
// the same order: lists with a byte-order mark, every line end, commas in aliases, lines without
// a comma, the entry split by the mark or standing in the address; in blocks that cut lines.
TEST(ReadIpListHolding, GivesASearchWhatTheWholeListGivesIt) {
    const std::string lists[] = {
        "Bob, 10.1.2.3\r\nbob, 10.1.0.9\r\nAlice, 10.10.0.1\r\n",
        "\xEF\xBB\xBF" "ab, 10.1.1.1\r\nxab, 10.2.2.2\nab,c, 10.1.3.3\rab\r\n\r\nab, \r\n",
        "a,b, 1.2.3.4\r\nno comma ab\r\n,ab\r\nab,\r\nlast ab, 10.1.0.1",
        "\xEF\xBB\xBF" "\xBF" "ab, 9.9.9.9\r\n" + std::string(300, 'a') + "b, 10.1.7.7\r\n",
    };
    struct Search {
        SearchMode mode;
        const char* entry;
    };
    const Search searches[] = {{SearchMode::byalias, "ab"}, {SearchMode::byalias, "b"},
                               {SearchMode::byalias, ","},  {SearchMode::byalias, "\xBF" "ab"},
                               {SearchMode::byalias, "a\r"}, {SearchMode::byaddress, "10.1"},
                               {SearchMode::byaddress, "1."}, {SearchMode::byaddress, "9."}};
    for (const std::string& list : lists) {
        for (const std::size_t blocksize : {std::size_t{3}, std::size_t{7}, LineReader::defaultblocksize}) {
            const PairList all = readall(list, blocksize);
            for (const Search& s : searches) {
                EXPECT_EQ(pairsof(search(readholding(list, blocksize, s.entry), s.mode, s.entry)),
                          pairsof(search(all, s.mode, s.entry)))
                    << ::testing::PrintToString(list) << ", entry " << s.entry;
            }
        }
    }
}

}  // namespace
}  // namespace logutil

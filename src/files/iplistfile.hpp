#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pairs/pairlist.hpp"
#include "runtime/linereader.hpp"

namespace logutil {

// The entries of an IP list file in file order: every non-empty line is one, split at its last
// comma into the alias before it and the address from the second character after it (an address
// never holds a comma, an alias may); a line without a comma gives an empty alias and address.
// A UTF-8 byte-order mark at the start of the file is skipped. The reader's failed() tells whether
// the whole file was read. The file's size, where known, lets the slots be laid out once. A reader
// of a range of the file after its start (atstart false) keeps the bytes of a mark, which are
// then an alias's. unspaced, when given, counts the lines read whose last comma has no blank
// after it (see unspacedlines).
PairList readiplist(LineReader& list, std::int64_t filesize = 0, bool atstart = true,
                    std::int64_t* unspaced = nullptr);

// The lines of an IP list whose last comma has text after it but no blank: "NoBlank,10.6.6.6"
// reads as the alias "NoBlank" and the address "0.6.6.6", as the window reads it, so a line
// edited by hand loses a byte of its address. How many, and the first one's number (counted from
// 1, empty lines too) and text without its line end; count 0 when the list has none.
struct UnspacedLine {
    std::int64_t count = 0;
    std::int64_t number = 0;
    std::string text;
};
UnspacedLine unspacedlines(LineReader& list);

// The line of entry (counted from 0, as readiplist counts them) without its line end; empty when
// the list has fewer entries. For telling the user which line of a list is meant.
std::string iplistline(LineReader& list, std::int32_t entry);

// A pair the IP list file holds: one with both an alias and an address, and an address without a
// comma, so that its record reads back as the same pair.
inline bool completepair(std::string_view alias, std::string_view address) {
    return !alias.empty() && !address.empty() && address.find(',') == std::string_view::npos;
}

// The entries of the lines of an IP list file that hold text, read as readiplist reads them, in
// file order, and only those: an entry whose alias holds text, or whose address begins with it,
// is among them, so a search for text finds there what it finds in the whole list, and the other
// lines cost little more than the search for text in them.
PairList readiplistholding(LineReader& list, std::string_view text, bool atstart = true,
                           std::int64_t* unspaced = nullptr);

// The IP list file of pairs: one record "alias, address" and CR LF for each complete pair, in
// slot order; after an empty line when the first alias begins with the bytes of a byte-order
// mark, so that it reads back whole.
std::string iplistrecords(const PairList& pairs);

// The same records, made on up to jobs threads: each formats a piece of the pairs straight into
// its place in one block, whose pages the thread that fills them touches first.
class IpListRecords {
public:
    IpListRecords(const PairList& pairs, unsigned jobs);
    ~IpListRecords();
    IpListRecords(const IpListRecords&) = delete;
    IpListRecords& operator=(const IpListRecords&) = delete;

    std::string_view text() const { return std::string_view(data_, size_); }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace logutil

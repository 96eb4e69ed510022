#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pairs/pairlist.hpp"

namespace logutil::cli {

// hosts and addip are ban lists: the hosts of the pairs, not the pairs.
enum class Format { list, tsv, json, hosts, addip };

std::optional<Format> formatnamed(std::string_view name);

// When the list and tsv formats show names as a terminal must get them (escaped), rather than as
// the file's bytes: when the output is a terminal (automatic), always, or never.
enum class Escape { automatic, always, never };

// The --escape value's meaning: "auto", "always" or "never".
std::optional<Escape> escapenamed(std::string_view name);

// Appends bytes as a terminal is to show them: each byte the character the window shows for it
// (Windows-1252), written as UTF-8; the control characters, DEL and the five bytes Windows-1252
// leaves undefined as \xHH, and a backslash as \\, so that no byte of a name is a control code
// and every byte can still be told.
void appendescaped(std::string& out, std::string_view bytes);

// Appends bytes as the text of a JSON string, quotes included: each byte is the character the
// window shows for it (Windows-1252), written as UTF-8; control characters, the quote and the
// backslash are escaped, so that no byte of a name reaches a terminal as a control code.
void appendjson(std::string& out, std::string_view bytes);

// Appends bytes as a tsv field: backslash, TAB, CR and LF as \\, \t, \r and \n, and the rest as
// appendescaped writes it when escaped.
void appendtsv(std::string& out, std::string_view bytes, bool escaped);

// Whether the stream is a terminal.
bool isterminal(std::FILE* out);

// Writes pairs to a stream:
// - list: "alias, address" and LF for each pair with both texts, the bytes as they stand;
// - tsv: every pair, alias TAB address LF, with backslash, TAB, CR and LF written as \\, \t, \r
//   and \n so that each line is one pair;
// - json: every pair, an array of {"alias": ..., "address": ...} objects.
// In list and tsv, the names are escaped as appendescaped does when escape says so; by default
// whenever the stream is a terminal. With a number for each pair in hops, a tsv line begins with
// it and a TAB, and a json object has it first, as "hops". Many pairs are made into text on up to
// jobs threads, and written in order as one thread writes them. False when writing fails.
// Why the first write of the results that failed did, as the system's error number; 0 when none
// has failed.
int firstwriteerror();

bool writepairs(std::FILE* out, Format format, const PairList& pairs,
                Escape escape = Escape::automatic, std::span<const std::int32_t> hops = {},
                unsigned jobs = 1);

// Writes the hosts of the pairs' addresses (hostof), each distinct host once, in the order of its
// first appearance: hosts, one a line (escaped as list is); addip, "sv addip HOST" for each host
// that is an IPv4 address, the game server's own filter command, the others left out and counted
// in leftout. Pairs without an address have no host. False when writing fails.
bool writehosts(std::FILE* out, Format format, const PairList& pairs, Escape escape,
                std::int64_t& leftout);

}  // namespace logutil::cli

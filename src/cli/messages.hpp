#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the program reports: messages on standard error, and the status it ends with.
namespace logutil::cli {

// Reports a usage problem of the command (none for the program itself) and gives the status.
int usage(std::string_view command, const std::string& problem);

// Writes a message on standard error, in the program's one style, lower-case:
// "talvo-logutil-cli: FILE: what happened (the system's reason)", the file and the reason only
// when there are any. Control bytes of the path and the texts are written as \xHH, so that no
// name reaches a terminal raw.
void message(const std::string& path, const std::string& text, const std::string& reason = {});

// The text with its control bytes written as \xHH, as messages show paths and names.
std::string printable(std::string_view text);

// The name a file given on the command line goes by in messages: "standard input" for "-".
std::string shownname(const std::string& name);

// A count with its noun, singular for one: "1 pair", "2 pairs".
std::string counted(std::int64_t count, std::string_view one, std::string_view many);

// Results are written as they are made; a failed write (a full disk) must not pass for success,
// so every command ends with the status this gives.
int finish(int status);

}  // namespace logutil::cli

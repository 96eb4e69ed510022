/*
 * Puts the program's reports on standard error and settles the status a command ends with. Texts
 * pass through printable before they are shown in a message. Results go to standard output, so
 * finish has to come after the last of them: it flushes that stream and replaces the status when a
 * write failed.
 */
#include "cli/messages.hpp"

#include "cli/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/command.hpp"

namespace logutil::cli {

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        // Without the cast, a byte such as 0xE9 is negative where char is signed, and would pass
        // for a control byte. ESC, 0x1B, has the halves 1 and 11 and becomes \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

int usage(std::string_view command, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s%s%.*s --help' for more information.\n", program,
                 printable(problem).c_str(), program, command.empty() ? "" : " ",
                 static_cast<int>(command.size()), command.data());
    return usageerror;
}

void message(const std::string& path, const std::string& text, const std::string& reason) {
    std::fprintf(stderr, "%s: %s%s%s%s%s%s\n", program, printable(path).c_str(),
                 path.empty() ? "" : ": ", printable(text).c_str(), reason.empty() ? "" : " (",
                 printable(reason).c_str(), reason.empty() ? "" : ")");
}

std::string shownname(const std::string& name) {
    return name == "-" ? "standard input" : name;
}

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

int finish(int status) {
    // Cleared so that a value left by an earlier call is not taken for the reason of this flush.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // A write that failed before, the stream's error then kept, tells the reason.
        const int error = errno != 0 ? errno : firstwriteerror();
        message("standard output", "cannot write the results",
                std::strerror(error != 0 ? error : EIO));
        return fileerror;
    }
    return status;
}

}  // namespace logutil::cli

#pragma once

#include "cli/command.hpp"

// The commands of the program, each defined in a file of its own, in the order its help lists
// them.
namespace logutil::cli {

extern const Command pairscommand;
extern const Command mergecommand;
extern const Command searchcommand;
extern const Command linkedcommand;
extern const Command historycommand;
extern const Command forgetcommand;
extern const Command expirecommand;
#if !defined(_WIN32)
extern const Command watchcommand;
#endif

inline constexpr const Command* commandlist[] = {
    &pairscommand,   &mergecommand,  &searchcommand, &linkedcommand,
#if !defined(_WIN32)
    &watchcommand,
#endif
    &historycommand, &forgetcommand, &expirecommand,
};

}  // namespace logutil::cli

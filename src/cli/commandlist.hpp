#pragma once

#include "cli/frame.hpp"

// The commands of the command line program, each in a file of its own.
namespace logutil::cli {

extern const Command pairscommand;
extern const Command mergecommand;
extern const Command searchcommand;
extern const Command linkedcommand;
extern const Command historycommand;
extern const Command forgetcommand;
extern const Command expirecommand;

}  // namespace logutil::cli

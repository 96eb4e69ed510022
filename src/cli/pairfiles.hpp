#pragma once

#include <string>

#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
#include "pairs/combine.hpp"
#include "pairs/search.hpp"

namespace logutil::cli {

// The message with which Search IP List refuses an entry, or the empty text for one it takes.
std::string refusal(SearchMode mode, const std::string& entry);

// The caption Search IP List shows when it finds nothing.
std::string notfound(const std::string& entry);

}  // namespace logutil::cli

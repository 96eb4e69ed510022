#pragma once

#include <array>
#include <string_view>

namespace logutil::history {

// A SHA-256 digest.
using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view bytes);

// HMAC-SHA256 of text under key: what the history keeps of a forgotten player, which tells a
// name again when it comes back without holding it.
Digest keyedhash(const Digest& key, std::string_view text);

// A key from the system's random source; false when it gives none.
bool randomkey(Digest& key);

}  // namespace logutil::history

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace logutil::history {

// A SHA-256 digest.
using Digest = std::array<unsigned char, 32>;

// The digests come from OpenSSL's libcrypto, loaded (libcrypto.so.3) on the first one instead of
// linked, as its start cost every run of the program half a millisecond. Whether it is loaded,
// loading it on the first call; why not in problem. A history is opened only once this has
// answered true, and a digest asked for before that loads it.
bool digestsloaded(std::string& problem);

// Why the library of that name cannot give the digests; empty where it can.
std::string cryptolibraryproblem(const char* name);

Digest sha256(std::string_view bytes);

// HMAC-SHA256 of text under key: what the history keeps of a forgotten player, which tells a
// name again when it comes back without holding it.
Digest keyedhash(const Digest& key, std::string_view text);

// A key from the system's random source; false when it gives none.
bool randomkey(Digest& key);

}  // namespace logutil::history

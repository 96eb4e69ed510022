/*
 * Hashes texts with OpenSSL, plain or under a key, and draws such a key from the kernel.
 */
#include "history/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

namespace logutil::history {

Digest sha256(std::string_view bytes) {
    Digest digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

Digest keyedhash(const Digest& key, std::string_view text) {
    Digest digest{};
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(), &size);
    return digest;
}

bool randomkey(Digest& key) {
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked, so got counts those filled and the rest is asked
    // for again; on failure the key may be partly overwritten.
    while (got < key.size()) {
        const ssize_t count = getrandom(key.data() + got, key.size() - got, 0);
        if (count <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace logutil::history

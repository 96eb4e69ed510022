/*
 * Computes SHA-256 digests and HMACs through function pointers looked up in libcrypto at run time,
 * and draws random keys from the kernel. The first call that needs the library loads it, and the
 * outcome, pointers or a problem text, is kept for the rest of the process. Code that can report a
 * failure asks digestsloaded() first, because sha256() and keyedhash() end the program when the
 * library is missing.
 */
#include "history/digest.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

namespace logutil::history {

namespace {

#define LOGUTIL_TEXT(number) #number
// The number passes through a second macro so that it is expanded before # quotes it: a major
// version of 3 gives "libcrypto.so.3", where # applied here would quote the macro's name.
#define LOGUTIL_SONAME(major) "libcrypto.so." LOGUTIL_TEXT(major)
// The library of the OpenSSL whose headers the program is built with.
constexpr const char* cryptolibraryname = LOGUTIL_SONAME(OPENSSL_VERSION_MAJOR);
#undef LOGUTIL_SONAME
#undef LOGUTIL_TEXT

// Either problem is empty and all three pointers are set, or problem says why and none is.
struct Crypto {
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::HMAC) hmac = nullptr;
    std::string problem;
};

Crypto load(const char* name) {
    Crypto crypto;
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        crypto.problem = std::string("OpenSSL's libcrypto cannot be loaded (") +
                         (why != nullptr ? why : name) + ")";
        return crypto;
    }
    crypto.digest = reinterpret_cast<decltype(crypto.digest)>(::dlsym(library, "EVP_Digest"));
    crypto.sha256 = reinterpret_cast<decltype(crypto.sha256)>(::dlsym(library, "EVP_sha256"));
    crypto.hmac = reinterpret_cast<decltype(crypto.hmac)>(::dlsym(library, "HMAC"));
    if (crypto.digest == nullptr || crypto.sha256 == nullptr || crypto.hmac == nullptr) {
        ::dlclose(library);
        // Drops any pointer that was found, as it would point into the library just closed.
        crypto = Crypto();
        crypto.problem = std::string("OpenSSL's libcrypto ") + name + " lacks SHA-256 or HMAC";
    }
    return crypto;
}

const Crypto& loaded() {
    // Initialised once, even with several threads calling; a failure is kept too, so loading is
    // not tried again.
    static const Crypto crypto = load(cryptolibraryname);
    return crypto;
}

// The library's functions, for a digest asked after digestsloaded() has answered true.
const Crypto& crypto() {
    const Crypto& crypto = loaded();
    if (!crypto.problem.empty()) {
        std::fprintf(stderr, "a digest was asked for without libcrypto: %s\n",
                     crypto.problem.c_str());
        std::abort();
    }
    return crypto;
}

}  // namespace

bool digestsloaded(std::string& problem) {
    if (!loaded().problem.empty()) {
        problem = loaded().problem;
        return false;
    }
    return true;
}

std::string cryptolibraryproblem(const char* name) {
    return load(name).problem;
}

Digest sha256(std::string_view bytes) {
    const Crypto& library = crypto();
    Digest digest{};
    unsigned int size = 0;
    library.digest(bytes.data(), bytes.size(), digest.data(), &size, library.sha256(), nullptr);
    return digest;
}

Digest keyedhash(const Digest& key, std::string_view text) {
    const Crypto& library = crypto();
    Digest digest{};
    unsigned int size = 0;
    library.hmac(library.sha256(), key.data(), static_cast<int>(key.size()),
                 reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(),
                 &size);
    return digest;
}

bool randomkey(Digest& key) {
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked: after 20 of 32, the next turn asks for 12 at
    // offset 20. On false, key may be partly filled.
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

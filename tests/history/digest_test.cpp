#include "history/digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace logutil::history {
namespace {

std::string hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Stored histories keep these digests: they stay those of SHA-256 and HMAC-SHA256 as published.
TEST(Digest, IsSha256AndItsKeyedHashAsPublished) {
    std::string problem;
    ASSERT_TRUE(digestsloaded(problem)) << problem;
    EXPECT_EQ(hex(sha256("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    Digest key{};
    key.fill(0x0b);
    // HMAC-SHA256 of RFC 4231's first text under a history's size of key, 32 bytes of 0x0b.
    EXPECT_EQ(hex(keyedhash(key, "Hi There")),
              "198a607eb44bfbc69903a0f1cf2bbdc5ba0aa3f3d9ae3c1c7a3b1696a0b68cf7");
}

TEST(Digest, TellsWhyALibraryCannotGiveThem) {
    const struct {
        const char* name;
        const char* told;
    } cases[] = {
        {"libcrypto-not-installed.so.3", "libcrypto-not-installed.so.3"},
        {"libm.so.6", "libm.so.6 lacks SHA-256 or HMAC"},
    };
    for (const auto& test : cases) {
        const std::string problem = cryptolibraryproblem(test.name);
        EXPECT_NE(problem.find("OpenSSL's libcrypto"), std::string::npos) << problem;
        EXPECT_NE(problem.find(test.told), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace logutil::history

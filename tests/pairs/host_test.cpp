/*
 * Passes each address text to hostof and compares the result with the host written beside it.
 */
#include "pairs/host.hpp"

#include <gtest/gtest.h>

namespace logutil {
namespace {

TEST(Host, DropsATrailingPortOfOneToFiveDigitsOnlyAndNeverTheLastGroupOfAnIPv6Address) {
    const struct {
        std::string_view address;
        std::string_view host;
    } cases[] = {
        {"192.0.2.17", "192.0.2.17"},
        {"192.0.2.17:27901", "192.0.2.17"},
        {"192.0.2.17:0", "192.0.2.17"},
        {"192.0.2.17:65535", "192.0.2.17"},
        {"192.0.2.17:123456", "192.0.2.17:123456"},
        {"192.0.2.17:", "192.0.2.17:"},
        {"192.0.2.17:port", "192.0.2.17:port"},
        {"192.0.2.17:27x01", "192.0.2.17:27x01"},
        {"loopback:27910", "loopback"},
        {"2001:db8::1", "2001:db8::1"},
        {"2001:db8::2", "2001:db8::2"},
        {"::1", "::1"},
        {"2001:db8::1:27910", "2001:db8::1:27910"},
        {"[2001:db8::1]:27910", "2001:db8::1"},
        {"[2001:db8::1]", "2001:db8::1"},
        {"[2001:db8::1]:port", "[2001:db8::1]:port"},
        {"[2001:db8::1]x", "[2001:db8::1]x"},
        {"[2001:db8::1", "[2001:db8::1"},
        {"[]:27910", "[]:27910"},
        {"[192.0.2.9]:27910", "[192.0.2.9]:27910"},
        {":27910", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostof(c.address), c.host) << c.address;
    }
}

}  // namespace
}  // namespace logutil

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logutil::cli {

// The number of an IPv4 address written as a dotted quad: four decimal numbers from 0 to 255
// joined by full stops, with no sign, blank or leading zero ("010" might be meant as octal).
// Nothing for any other text.
std::optional<std::uint32_t> dottedquad(std::string_view text);

// An IPv4 network: the addresses whose first prefix bits are those of network.
class Subnet {
public:
    // "10.1.0.0/16" (one to four whole octets, the missing ones 0, then a prefix length from 0 to
    // 32), or one to four whole octets alone, "10.1" standing for 10.1.0.0/16. Nothing, with
    // what is wrong in problem, for any other text, and for a network with bits set past its
    // prefix (10.1.2.3/16), which may be a typing slip.
    static std::optional<Subnet> parse(std::string_view text, std::string& problem);

    // True when the host of the address (the address without a trailing ":port") is a dotted
    // quad inside the network; other texts never are.
    bool contains(std::string_view address) const;

private:
    Subnet(std::uint32_t network, std::uint32_t mask) : network_(network), mask_(mask) {}

    std::uint32_t network_;
    std::uint32_t mask_;
};

}  // namespace logutil::cli

#pragma once

#include <string_view>

namespace logutil {

// Whether text is a port: one to five digits.
constexpr bool isport(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The host of an address: the address without a trailing port, a colon followed by one to five
// digits at its end ("192.0.2.17:27901" is host "192.0.2.17"). Any other text is its own host, so
// two addresses of one player on different ports have one host. An IPv6 address (more than one
// colon) ends in a group that may be all digits, so it has a port only in brackets: "2001:db8::1"
// and "2001:db8::2" are two hosts, never "2001:db8:", and "[2001:db8::1]:27910" and
// "[2001:db8::1]" are the host "2001:db8::1".
constexpr std::string_view hostof(std::string_view address) {
    if (address.starts_with('[')) {
        // Brackets are an IPv6 address's alone; "[192.0.2.9]" is no address's form.
        const std::size_t close = address.find(']');
        const std::string_view inside =
            address.substr(1, close == std::string_view::npos ? 0 : close - 1);
        const std::string_view after =
            close == std::string_view::npos ? std::string_view() : address.substr(close + 1);
        if (inside.find(':') != std::string_view::npos &&
            (after.empty() || (after.front() == ':' && isport(after.substr(1))))) {
            return inside;
        }
        return address;
    }
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos ||
        address.substr(0, colon).find(':') != std::string_view::npos ||
        !isport(address.substr(colon + 1))) {
        return address;
    }
    return address.substr(0, colon);
}

}  // namespace logutil

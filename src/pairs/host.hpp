#pragma once

#include <string_view>

namespace logutil {

// The host of an address: the address without a trailing port, a colon followed by one to five
// digits at its end ("192.0.2.17:27901" is host "192.0.2.17"). Any other text is its own host, so
// two addresses of one player on different ports have one host. An IPv6 address ends in a group
// that may be all digits, so it has a port only in brackets ("[2001:db8::1]:27910" is host
// "[2001:db8::1]", and "2001:db8::1" its own host, never "2001:db8:").
constexpr std::string_view hostof(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        return address;
    }
    if (address.substr(0, colon).find(':') != std::string_view::npos &&
        (colon == 0 || address[colon - 1] != ']')) {
        return address;
    }
    const std::string_view port = address.substr(colon + 1);
    if (port.empty() || port.size() > 5) {
        return address;
    }
    for (const char c : port) {
        if (c < '0' || c > '9') {
            return address;
        }
    }
    return address.substr(0, colon);
}

}  // namespace logutil

#include "cli/subnet.hpp"

#include "pairs/host.hpp"

namespace logutil::cli {

namespace {

// A decimal number of at most maxdigits digits without a leading zero, or nothing.
std::optional<std::uint32_t> decimal(std::string_view text, std::size_t maxdigits) {
    if (text.empty() || text.size() > maxdigits || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// One to four octets joined by full stops, each 0 to 255; the missing ones are 0.
struct Octets {
    std::uint32_t value = 0;
    std::uint32_t count = 0;
};

std::optional<Octets> octets(std::string_view text) {
    Octets parts;
    while (true) {
        const std::size_t stop = text.find('.');
        const auto part = decimal(text.substr(0, stop), 3);
        if (!part || *part > 255 || parts.count == 4) {
            return std::nullopt;
        }
        parts.value |= *part << (24 - 8 * parts.count);
        ++parts.count;
        if (stop == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(stop + 1);
    }
}

std::uint32_t maskof(std::uint32_t prefix) {
    return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
}

// The text in single quotes, appended rather than inserted after the first quote: GCC 12 at -O3
// takes the insert for an overlapping copy.
std::string quoted(std::string_view text) {
    std::string quote = "'";
    quote.append(text).push_back('\'');
    return quote;
}

}  // namespace

std::optional<std::uint32_t> dottedquad(std::string_view text) {
    const auto parts = octets(text);
    if (!parts || parts->count != 4) {
        return std::nullopt;
    }
    return parts->value;
}

std::optional<Subnet> Subnet::parse(std::string_view text, std::string& problem) {
    const std::size_t slash = text.find('/');
    const auto parts = octets(text.substr(0, slash));
    std::optional<std::uint32_t> prefix;
    if (parts) {
        prefix = slash == std::string_view::npos ? std::optional<std::uint32_t>(8 * parts->count)
                                                 : decimal(text.substr(slash + 1), 2);
    }
    if (!prefix || *prefix > 32) {
        problem =
            quoted(text) + " is not an IPv4 network such as 10.1.0.0/16 or 10.1 (whole octets)";
        return std::nullopt;
    }
    const std::uint32_t network = parts->value;
    const std::uint32_t mask = maskof(*prefix);
    if ((network & ~mask) != 0) {
        problem =
            quoted(text) + " has bits set past its prefix of " + std::to_string(*prefix) + " bits";
        return std::nullopt;
    }
    return Subnet(network, mask);
}

bool Subnet::contains(std::string_view address) const {
    const auto value = dottedquad(hostof(address));
    return value && (*value & mask_) == network_;
}

}  // namespace logutil::cli

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/pairs.hpp"

namespace logutil::fuzzing {

// Arbitrary bytes read as a few header bytes and then a list of pairs. The pairs' own separators
// come from the header, so that any byte can stand in an alias or an address while the seed files
// stay readable.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next header byte; 0 once the input is used up.
    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    // The text up to the next pairend byte, which is dropped; the rest of the input when there is
    // none.
    std::string text(char pairend) {
        const std::size_t end = rest_.find(pairend);
        std::string taken(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return taken;
    }

    // The rest of the input as pairs, each ended by pairend (the last one may lack it), its alias
    // ended by the first fieldend in it; a pair without fieldend has an empty address.
    testing::Pairs pairs(char pairend, char fieldend) {
        testing::Pairs pairs;
        while (!rest_.empty()) {
            const std::string record = text(pairend);
            const std::size_t split = record.find(fieldend);
            if (split == std::string::npos) {
                pairs.emplace_back(record, std::string());
            } else {
                pairs.emplace_back(record.substr(0, split), record.substr(split + 1));
            }
        }
        return pairs;
    }

private:
    std::string_view rest_;
};

}  // namespace logutil::fuzzing

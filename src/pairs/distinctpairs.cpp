#include "pairs/distinctpairs.hpp"

#include <functional>

namespace logutil {

DistinctPairs::DistinctPairs() : slots_(1024, Hash{this}, Equal{this}) {}

std::size_t DistinctPairs::Hash::operator()(const Key& key) const {
    const std::size_t a = std::hash<std::string_view>{}(key.alias);
    const std::size_t b = std::hash<std::string_view>{}(key.address);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

std::size_t DistinctPairs::Hash::operator()(std::int32_t slot) const {
    return (*this)(owner->keyof(slot));
}

bool DistinctPairs::Equal::operator()(const Key& a, std::int32_t b) const {
    const Key other = owner->keyof(b);
    return a.alias == other.alias && a.address == other.address;
}

bool DistinctPairs::Equal::operator()(std::int32_t a, std::int32_t b) const {
    return (*this)(owner->keyof(a), b);
}

void DistinctPairs::add(std::string_view alias, std::string_view address) {
    const Key key{alias, address};
    if (slots_.find(key) != slots_.end()) {
        return;
    }
    aliases_.emplace_back(alias);
    addresses_.emplace_back(address);
    slots_.insert(count() - 1);
}

}  // namespace logutil

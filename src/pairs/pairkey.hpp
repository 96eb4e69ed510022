#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pairs/textprefix.hpp"

namespace logutil {

// The first sixteen bytes of a pair's alias, its length and the first eight bytes of its address:
// they settle nearly every comparison of two pairs without a look at the slot the pair lies in.
template <class Slot>
struct PairKey {
    std::uint64_t alias1;
    std::uint64_t alias2;
    std::uint64_t address;
    std::size_t aliaslength;
    const Slot* slot;

    // alias1 is prefixof(alias), which the caller has at hand already.
    static PairKey of(const Slot& slot, std::string_view alias, std::string_view address,
                      std::uint64_t alias1) {
        return PairKey{alias1, prefixof(alias.substr(std::min<std::size_t>(alias.size(), 8))),
                       prefixof(address), alias.size(), &slot};
    }
};

// Whether a's pair stands before b's, by alias and then by address, character codes compared as
// unsigned; aliasof and addressof give a slot's texts where the keys alone do not settle it.
template <class Slot, class Alias, class Address>
bool pairbefore(const PairKey<Slot>& a, const PairKey<Slot>& b, const Alias& aliasof,
                const Address& addressof) {
    if (a.alias1 != b.alias1) {
        return a.alias1 < b.alias1;
    }
    if (a.alias2 != b.alias2) {
        return a.alias2 < b.alias2;
    }
    // With equal first sixteen bytes, two aliases of at most sixteen are equal or one is the
    // other followed by zero bytes. string_view compares bytes as unsigned characters.
    if (a.aliaslength > 16 || b.aliaslength > 16) {
        if (const int byalias = aliasof(*a.slot).compare(aliasof(*b.slot)); byalias != 0) {
            return byalias < 0;
        }
    } else if (a.aliaslength != b.aliaslength) {
        return a.aliaslength < b.aliaslength;
    }
    if (a.address != b.address) {
        return a.address < b.address;
    }
    return addressof(*a.slot) < addressof(*b.slot);
}

}  // namespace logutil

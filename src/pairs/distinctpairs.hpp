#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "workspace/sequence.hpp"

namespace logutil {

// Pairs in the order first seen, each once. The set holds slot numbers only; the texts live in
// the two sequences, which are handed over whole when the collecting ends.
class DistinctPairs {
public:
    DistinctPairs();
    // The set's hash and equality point back at this object.
    DistinctPairs(const DistinctPairs&) = delete;
    DistinctPairs& operator=(const DistinctPairs&) = delete;

    void add(std::string_view alias, std::string_view address);

    std::int32_t count() const { return static_cast<std::int32_t>(aliases_.size()); }
    StringSequence takealiases() { return std::move(aliases_); }
    StringSequence takeaddresses() { return std::move(addresses_); }

private:
    struct Key {
        std::string_view alias;
        std::string_view address;
    };
    struct Hash {
        using is_transparent = void;
        const DistinctPairs* owner;
        std::size_t operator()(const Key& key) const;
        std::size_t operator()(std::int32_t slot) const;
    };
    struct Equal {
        using is_transparent = void;
        const DistinctPairs* owner;
        bool operator()(const Key& a, std::int32_t b) const;
        bool operator()(std::int32_t a, const Key& b) const { return (*this)(b, a); }
        bool operator()(std::int32_t a, std::int32_t b) const;
    };

    Key keyof(std::int32_t slot) const { return {aliases_[slot], addresses_[slot]}; }

    StringSequence aliases_;
    StringSequence addresses_;
    std::unordered_set<std::int32_t, Hash, Equal> slots_;
};

}  // namespace logutil

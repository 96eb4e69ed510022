#pragma once

#include <cstddef>

namespace logutil {

// Memory for a big table that is read at random, such as a hash table of some megabytes. Where
// the system offers it, such memory lies on large pages: a read at random then does not also wait
// for its address to be translated, and the table is mapped in far fewer steps. Elsewhere it is
// plain memory. Every block begins a cache line, and more when alignment asks for more.
void* allocatelarge(std::size_t bytes, std::size_t alignment);
void freelarge(void* memory, std::size_t bytes, std::size_t alignment) noexcept;

template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocatelarge(n * sizeof(T), alignof(T))); }
    void deallocate(T* memory, std::size_t n) noexcept {
        freelarge(memory, n * sizeof(T), alignof(T));
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace logutil

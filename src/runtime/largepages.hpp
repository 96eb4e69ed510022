#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace logutil {

// Memory for a big table that is read at random, such as a hash table of some megabytes. Where
// the system offers it, such memory lies on large pages: a read at random then does not also wait
// for its address to be translated, and the table is mapped in far fewer steps. Elsewhere it is
// plain memory. Every block begins a cache line, and more when alignment asks for more.
void* allocatelarge(std::size_t bytes, std::size_t alignment);
void freelarge(void* memory, std::size_t bytes, std::size_t alignment) noexcept;

// Memory for a large array of plain bytes that grows at its end, such as the slots of a sequence
// of a million texts: oldbytes of it at memory (null for none) become newbytes (0 frees it), the
// first bytes kept. Where the system offers it, a large block lies on pages of its own, on large
// pages, and grows by remapping them rather than by copying: a new page costs a fault, and a
// million slots take thousands of small ones. Throws std::bad_alloc when there is no memory.
void* resizelarge(void* memory, std::size_t oldbytes, std::size_t newbytes);

// The pages of a block that resizelarge gave, given back to the system as it is read for the last
// time from its start on: each call of passed tells where the reading stands, and the whole pages
// between the start and there, that nothing reads again, are let go (they read as zeros after).
// Where the system cannot, nothing is let go before the block is freed.
class PagesPassed {
public:
    explicit PagesPassed(const void* start);
    void passed(const void* upto);

private:
    std::uintptr_t from_;  // the first page not yet let go, as an address
};

// A hint only: asks for the memory at p to be fetched, where the compiler can say so.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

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

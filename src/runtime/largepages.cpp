#include "runtime/largepages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace logutil {

namespace {

// The large page of the common processors; smaller blocks are not worth placing on one.
constexpr std::size_t largepage = std::size_t{2} << 20;
constexpr std::size_t cacheline = 64;

std::align_val_t alignmentfor(std::size_t bytes, std::size_t alignment) {
    return std::align_val_t{std::max(alignment, bytes < largepage ? cacheline : largepage)};
}

// Below this a block comes from the C library's heap.
constexpr std::size_t ownpages = std::size_t{1} << 20;
constexpr std::size_t pagesize = 4096;

std::size_t pagesfor(std::size_t bytes) {
    return (bytes + pagesize - 1) / pagesize * pagesize;
}

void* heapresize(void* memory, std::size_t bytes) {
    if (bytes == 0) {
        std::free(memory);
        return nullptr;
    }
    void* moved = std::realloc(memory, bytes);
    if (moved == nullptr) {
        throw std::bad_alloc();
    }
    return moved;
}

#if defined(__linux__) && defined(MREMAP_MAYMOVE)
void advise(void* memory, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // The whole mapping, so that it stays one and can be remapped; the system places large pages
    // where whole ones fit. Only a hint, which it may decline.
    madvise(memory, bytes, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}
#endif

}  // namespace

void* resizelarge(void* memory, std::size_t oldbytes, std::size_t newbytes) {
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
    const bool wasown = oldbytes >= ownpages;
    const bool isown = newbytes >= ownpages;
    if (!wasown && !isown) {
        return heapresize(memory, newbytes);
    }
    if (wasown && isown) {
        void* moved = mremap(memory, pagesfor(oldbytes), pagesfor(newbytes), MREMAP_MAYMOVE);
        if (moved != MAP_FAILED) {
            advise(moved, pagesfor(newbytes));
            return moved;
        }
    }
    // From the heap to pages of its own, or back, or pages that could not be remapped.
    void* moved = nullptr;
    if (isown) {
        moved = mmap(nullptr, pagesfor(newbytes), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (moved == MAP_FAILED) {
            throw std::bad_alloc();
        }
        advise(moved, pagesfor(newbytes));
    } else if (newbytes > 0) {
        moved = heapresize(nullptr, newbytes);
    }
    if (memory != nullptr && newbytes > 0) {
        std::memcpy(moved, memory, std::min(oldbytes, newbytes));
    }
    if (wasown) {
        munmap(memory, pagesfor(oldbytes));
    } else {
        std::free(memory);
    }
    return moved;
#else
    (void)oldbytes;
    return heapresize(memory, newbytes);
#endif
}

namespace {

// The system's own page: a page let go that is smaller than it would let go the bytes about it.
std::uintptr_t systempage() {
#if defined(__linux__)
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
#else
    return pagesize;
#endif
}

}  // namespace

PagesPassed::PagesPassed(const void* start)
    : from_((reinterpret_cast<std::uintptr_t>(start) + systempage() - 1) / systempage() *
            systempage()) {}

void PagesPassed::passed(const void* upto) {
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(upto) / systempage() * systempage();
    if (to <= from_) {
        return;
    }
#if defined(__linux__) && defined(MADV_DONTNEED)
    // A page of the block is never read again once passed, so its bytes need not be kept.
    madvise(reinterpret_cast<void*>(from_), to - from_, MADV_DONTNEED);
#endif
    from_ = to;
}

void* allocatelarge(std::size_t bytes, std::size_t alignment) {
    void* memory = ::operator new(bytes, alignmentfor(bytes, alignment));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= largepage) {
        // Only a hint: where the system declines, the memory works the same, on small pages.
        madvise(memory, bytes, MADV_HUGEPAGE);
    }
#endif
    return memory;
}

void freelarge(void* memory, std::size_t bytes, std::size_t alignment) noexcept {
    ::operator delete(memory, alignmentfor(bytes, alignment));
}

}  // namespace logutil

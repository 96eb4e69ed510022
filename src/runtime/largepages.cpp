#include "runtime/largepages.hpp"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace logutil {

namespace {

// The large page of the common processors; smaller blocks are not worth placing on one.
constexpr std::size_t largepage = std::size_t{2} << 20;
constexpr std::size_t cacheline = 64;

std::align_val_t alignmentfor(std::size_t bytes, std::size_t alignment) {
    return std::align_val_t{std::max(alignment, bytes < largepage ? cacheline : largepage)};
}

}  // namespace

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

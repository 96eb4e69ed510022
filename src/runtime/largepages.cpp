#include "runtime/largepages.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace logutil {

namespace {
// The large page of the common processors; smaller blocks are not worth aligning.
constexpr std::size_t largepage = std::size_t{2} << 20;
}  // namespace

void* allocatelarge(std::size_t bytes) {
    if (bytes < largepage) {
        return ::operator new(bytes);
    }
    void* memory = ::operator new (bytes, std::align_val_t{largepage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: where the system declines, the memory works the same, on small pages.
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

void freelarge(void* memory, std::size_t bytes) noexcept {
    if (bytes < largepage) {
        ::operator delete(memory);
    } else {
        ::operator delete (memory, std::align_val_t{largepage});
    }
}

}  // namespace logutil

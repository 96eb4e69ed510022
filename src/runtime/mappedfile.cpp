#include "runtime/mappedfile.hpp"

#include <atomic>
#include <mutex>

#if defined(__linux__)
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logutil {

#if defined(__linux__)

namespace {

// The mappings being read, where a fault is turned into zeros; one a reader at once, so a few
// suffice (a reader finding none free reads its file as usual).
struct Guard {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr int guardcount = 16;
Guard guards[guardcount];

std::uintptr_t pagesize = 4096;
struct sigaction previous {};
std::once_flag installed;

// A read of a mapped page past the end of a file that was cut short faults with SIGBUS. Within a
// guarded mapping, the rest of it becomes zeros in place (a fresh anonymous mapping over it) and
// the faulting read, run again, reads zeros; any other fault goes where it went before.
void onbusfault(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guard& guard : guards) {
        const std::uintptr_t begin = guard.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = guard.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) {
            continue;
        }
        const std::uintptr_t page = at - at % pagesize;
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            guard.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The fault happens again as the handler returns, and ends the program as it would have.
    ::sigaction(SIGBUS, &previous, nullptr);
}

bool installguard() {
    static bool ok = false;
    std::call_once(installed, [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        if (size > 0) {
            pagesize = static_cast<std::uintptr_t>(size);
        }
        struct sigaction action {};
        action.sa_sigaction = onbusfault;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ok = ::sigaction(SIGBUS, &action, &previous) == 0;
    });
    return ok;
}

int takeguard(const char* data, std::size_t size) {
    for (int i = 0; i < guardcount; ++i) {
        std::uintptr_t none = 0;
        if (guards[i].begin.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
            guards[i].cut.store(false, std::memory_order_relaxed);
            guards[i].end.store(reinterpret_cast<std::uintptr_t>(data) + size,
                                std::memory_order_release);
            guards[i].begin.store(reinterpret_cast<std::uintptr_t>(data),
                                  std::memory_order_release);
            return i;
        }
    }
    return -1;
}

}  // namespace

bool MappedFile::map(int descriptor, std::uint64_t size) {
    unmap();
    if (size == 0 || size > std::uint64_t{SIZE_MAX} / 2 || !installguard()) {
        return false;
    }
    const auto length = static_cast<std::size_t>(size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<const char*>(mapped);
    size_ = length;
    guard_ = takeguard(data_, size_);
    if (guard_ < 0) {
        unmap();
        return false;
    }
    descriptor_ = descriptor;
    // Read ahead far, and each page let go once it was read.
    (void)::madvise(mapped, length, MADV_SEQUENTIAL);
    return true;
}

bool MappedFile::cut() const {
    return guard_ >= 0 && guards[guard_].cut.load(std::memory_order_acquire);
}

bool MappedFile::cutshort() const {
    // A page within the file that cannot be read faults too (a failing disk): that is a failed
    // read, not an end.
    return cut() && length() < size_;
}

std::uint64_t MappedFile::length() const {
    struct stat status {};
    if (data_ == nullptr || ::fstat(descriptor_, &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) >= size_) {
        return size_;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void MappedFile::release(std::size_t upto) {
    const std::size_t end = upto - upto % pagesize;
    if (data_ != nullptr && end > released_ && end <= size_) {
        (void)::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }
}

void MappedFile::unmap() {
    if (guard_ >= 0) {
        guards[guard_].begin.store(0, std::memory_order_release);
        guards[guard_].end.store(0, std::memory_order_release);
        guard_ = -1;
    }
    if (data_ != nullptr) {
        ::munmap(const_cast<char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    released_ = 0;
    descriptor_ = -1;
}

#else

bool MappedFile::map(int, std::uint64_t) {
    return false;
}
bool MappedFile::cut() const {
    return false;
}
bool MappedFile::cutshort() const {
    return false;
}
std::uint64_t MappedFile::length() const {
    return size_;
}
void MappedFile::release(std::size_t) {}
void MappedFile::unmap() {}

#endif

MappedFile::~MappedFile() {
    unmap();
}

}  // namespace logutil

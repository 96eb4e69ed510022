#include "runtime/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace logutil {

unsigned defaultjobs() {
    constexpr unsigned most = 32;
#if defined(__linux__)
    // The processors this process is allowed, which a container or taskset may keep below the
    // machine's.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::clamp(static_cast<unsigned>(CPU_COUNT(&allowed)), 1u, most);
    }
#endif
    return std::clamp(std::thread::hardware_concurrency(), 1u, most);
}

void runparallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work) {
    const auto threads = static_cast<std::size_t>(std::max(jobs, 1u));
    if (threads == 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex guard;
    std::exception_ptr first;
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(guard);
                if (!first) {
                    first = std::current_exception();
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t more = std::min(threads, count) - 1;
    helpers.reserve(more);
    try {
        for (std::size_t k = 0; k < more; ++k) {
            helpers.emplace_back(worker);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one share the work.
    }
    worker();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace logutil

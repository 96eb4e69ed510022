#include "runtime/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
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

namespace {

// One call's work, shared by the threads that take part in it.
struct Work {
    Work(std::size_t count, const std::function<void(std::size_t)>& work)
        : count(count), work(work) {}

    // Takes pieces in order until none is left; the first exception is kept.
    void take() {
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
    }

    const std::size_t count;
    const std::function<void(std::size_t)>& work;
    std::atomic<std::size_t> next{0};
    std::mutex guard;
    std::exception_ptr first;
};

// Whether this thread is running pieces of a call already: a call made from a piece starts
// threads of its own, as the team is taken.
thread_local bool inpiece = false;

// Threads kept waiting between calls, so that a call costs a wake-up rather than the start of a
// thread, which matters to the many short calls of a sort. One call at a time has them; another
// made meanwhile, from another thread, starts threads of its own. They wait until the process
// ends.
class Team {
public:
    // Runs work on up to helpers of the team's threads and this one; false, having run nothing,
    // when another call has the team.
    bool run(Work& work, std::size_t helpers) {
#if defined(__unix__) || defined(__APPLE__)
        // A child process forked from this one has none of its threads.
        if (getpid() != process_) {
            return false;
        }
#endif
        std::unique_lock<std::mutex> taken(taken_, std::try_to_lock);
        if (!taken.owns_lock()) {
            return false;
        }
        grow(helpers);
        {
            const std::lock_guard<std::mutex> lock(state_);
            work_ = &work;
            wanted_ = std::min(helpers, started_);
            joined_ = 0;
            ++call_;
        }
        wake_.notify_all();
        inpiece = true;
        work.take();
        inpiece = false;
        std::unique_lock<std::mutex> lock(state_);
        // No thread joins once every piece is taken: those that did are waited for.
        wanted_ = joined_;
        ended_.wait(lock, [&] { return running_ == 0; });
        work_ = nullptr;
        return true;
    }

    // Starts threads until there are helpers of them, from a call or ahead of one; a thread
    // started while a call runs may join it, as any other of the team.
    void grow(std::size_t helpers) {
#if defined(__unix__) || defined(__APPLE__)
        if (getpid() != process_) {
            return;
        }
#endif
        const std::lock_guard<std::mutex> growing(grow_);
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(state_);
                if (started_ >= helpers) {
                    return;
                }
            }
            try {
                std::thread(&Team::serve, this).detach();
            } catch (const std::system_error&) {
                // No more threads to be had: those there are share the work.
                return;
            }
            const std::lock_guard<std::mutex> lock(state_);
            ++started_;
        }
    }

private:

    void serve() {
        inpiece = true;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(state_);
        for (;;) {
            wake_.wait(lock, [&] { return call_ != seen && joined_ < wanted_; });
            seen = call_;
            ++joined_;
            ++running_;
            Work* const work = work_;
            lock.unlock();
            work->take();
            lock.lock();
            if (--running_ == 0) {
                ended_.notify_all();
            }
        }
    }

    std::mutex taken_;
    std::mutex grow_;
    std::mutex state_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    Work* work_ = nullptr;
    std::uint64_t call_ = 0;
    std::size_t started_ = 0;
    std::size_t wanted_ = 0;
    std::size_t joined_ = 0;
    std::size_t running_ = 0;
#if defined(__unix__) || defined(__APPLE__)
    const pid_t process_ = getpid();
#endif
};

Team& team() {
    // Never destroyed: its threads may still wait on it while the process ends.
    static Team* const kept = new Team;
    return *kept;
}

// The same with threads started for this call alone.
void runonnewthreads(Work& work, std::size_t helpers) {
    std::vector<std::thread> started;
    started.reserve(helpers);
    try {
        for (std::size_t k = 0; k < helpers; ++k) {
            started.emplace_back([&work] {
                inpiece = true;
                work.take();
            });
        }
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one share the work.
    }
    const bool was = inpiece;
    inpiece = true;
    work.take();
    inpiece = was;
    for (std::thread& thread : started) {
        thread.join();
    }
}

}  // namespace

void runparallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work) {
    const auto threads = static_cast<std::size_t>(std::max(jobs, 1u));
    if (threads == 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    Work shared(count, work);
    const std::size_t helpers = std::min(threads, count) - 1;
    if (inpiece || !team().run(shared, helpers)) {
        runonnewthreads(shared, helpers);
    }
    if (shared.first) {
        std::rethrow_exception(shared.first);
    }
}

void startthreads(unsigned jobs) {
    if (jobs > 1) {
        team().grow(jobs - 1);
    }
}

std::vector<std::uint32_t> dealstarts(std::vector<std::uint32_t>& counts, std::size_t parts,
                                      std::size_t piles) {
    std::vector<std::uint32_t> starts(piles + 1, 0);
    std::uint32_t at = 0;
    for (std::size_t pile = 0; pile < piles; ++pile) {
        starts[pile] = at;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint32_t count = counts[part * piles + pile];
            counts[part * piles + pile] = at;
            at += count;
        }
    }
    starts[piles] = at;
    return starts;
}

}  // namespace logutil

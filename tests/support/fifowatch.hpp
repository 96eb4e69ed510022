#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace logutil::testing {

// Guards a test of code that must never open a FIFO, which would wait for a writer for ever:
// after a few seconds, each FIFO that a reader holds open is opened for writing and closed at
// once, so that the reader goes on at its end, and the test fails instead of hanging.
class FifoWatch {
public:
    explicit FifoWatch(std::vector<std::string> fifos,
                       std::chrono::milliseconds after = std::chrono::seconds(5))
        : fifos_(std::move(fifos)), thread_([this, after] { watch(after); }) {}

    ~FifoWatch() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        woken_.notify_one();
        thread_.join();
        if (opened_) {
            ADD_FAILURE() << "a FIFO was opened and waited on";
        }
    }

    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

private:
    void watch(std::chrono::milliseconds after) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (woken_.wait_for(lock, after, [this] { return stopped_; })) {
            return;
        }
        // A writer that opens without waiting succeeds only where a reader has the FIFO open.
        do {
            for (const std::string& fifo : fifos_) {
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                    struct stat status {};
                    opened_ = opened_ || (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode));
                    ::close(fd);
                }
            }
        } while (
            !woken_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; }));
    }

    std::vector<std::string> fifos_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopped_ = false;
    std::atomic<bool> opened_ = false;
    std::thread thread_;
};

}  // namespace logutil::testing

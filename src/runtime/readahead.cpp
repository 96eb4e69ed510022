/*
 * Passes a ring of buffers between one filling thread and one reader. The count filled_, changed
 * under guard_, says whose each buffer is: fill() raises it when a buffer is complete, read()
 * lowers it when one is used up, and each then wakes the other. That is why a buffer's bytes, size
 * and after are touched without the lock. reading_ and at_ belong to the reader, so read() must
 * not be called from two threads at once.
 */
#include "runtime/readahead.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "runtime/largepages.hpp"

namespace logutil {

ReadAheadSource::ReadAheadSource(ByteSource& source, std::size_t buffersize, std::size_t buffers)
    : source_(source), buffersize_(std::max<std::size_t>(buffersize, 1)) {
    buffers_.resize(std::max<std::size_t>(buffers, 2));
    // Left uncleared: each byte is written before it is read.
    block_ = static_cast<char*>(allocatelarge(buffersize_ * buffers_.size(), alignof(char)));
    for (std::size_t k = 0; k < buffers_.size(); ++k) {
        buffers_[k].bytes = block_ + k * buffersize_;
    }
    try {
        // Started last, since fill() may use the buffers at once.
        thread_ = std::thread([this] { fill(); });
    } catch (const std::system_error&) {
        // No thread to be had: read() reads the source itself.
    }
}

ReadAheadSource::~ReadAheadSource() {
    {
        const std::lock_guard<std::mutex> lock(guard_);
        stopping_ = true;
    }
    emptiedone_.notify_one();
    // Joined before the block is freed, as fill() may still be writing into it.
    if (thread_.joinable()) {
        thread_.join();
    }
    freelarge(block_, buffersize_ * buffers_.size(), alignof(char));
}

void ReadAheadSource::fill() {
    for (std::size_t next = 0;; next = (next + 1) % buffers_.size()) {
        {
            std::unique_lock<std::mutex> lock(guard_);
            // With filled_ at the buffer count, next is the buffer the reader is still in.
            emptiedone_.wait(lock, [this] { return stopping_ || filled_ < buffers_.size(); });
            if (stopping_) {
                return;
            }
        }
        // The buffer is the thread's alone until it is handed over.
        Buffer& buffer = buffers_[next];
        buffer.size = 0;
        buffer.after = 1;
        while (buffer.size < buffersize_) {
            std::ptrdiff_t got = -1;
            try {
                got = source_.read(buffer.bytes + buffer.size, buffersize_ - buffer.size);
            } catch (const std::bad_alloc&) {
                // Told as a failed read, which is what it is to the reader.
            }
            if (got <= 0) {
                // Bytes gathered before the end or failure stay in size, so the reader gets them
                // first.
                buffer.after = got < 0 ? -1 : 0;
                break;
            }
            buffer.size += static_cast<std::size_t>(got);
        }
        {
            const std::lock_guard<std::mutex> lock(guard_);
            ++filled_;
        }
        filledone_.notify_one();
        if (buffer.after != 1) {
            return;
        }
    }
}

std::ptrdiff_t ReadAheadSource::read(char* buffer, std::size_t size) {
    if (!thread_.joinable()) {
        return source_.read(buffer, size);
    }
    // The last buffer is never handed back, so its after answers every later call without waiting
    // on a thread that has ended.
    if (ended_) {
        return buffers_[reading_].after;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(guard_);
            filledone_.wait(lock, [this] { return filled_ > 0; });
        }
        Buffer& current = buffers_[reading_];
        if (at_ < current.size) {
            // Stops at the buffer's edge: with 10 bytes left, a call for 100 gets 10.
            const std::size_t count = std::min(size, current.size - at_);
            std::memcpy(buffer, current.bytes + at_, count);
            at_ += count;
            return static_cast<std::ptrdiff_t>(count);
        }
        if (current.after != 1) {
            ended_ = true;
            return current.after;
        }
        // Read through: back to the thread, and on to the next.
        at_ = 0;
        reading_ = (reading_ + 1) % buffers_.size();
        {
            const std::lock_guard<std::mutex> lock(guard_);
            --filled_;
        }
        emptiedone_.notify_one();
    }
}

}  // namespace logutil

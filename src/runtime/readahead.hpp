#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/bytesource.hpp"

namespace logutil {

// The bytes of another source, read on a thread of their own ahead of the reader: a compressed
// log is unpacked, or a pipe drained, while the lines already read are looked through. The thread
// fills a few large buffers in turn, each handed to the reader once full (or at the end of the
// source), and back once read, so it never runs more than those buffers ahead. The reader gets
// the same bytes, the same end and the same failure after them as from the source itself; once
// the source has ended or failed, the thread has ended too, so whatever the source tells of why
// can be asked. The source is read from no other thread while this one lives.
class ReadAheadSource : public ByteSource {
public:
    // Three buffers of 4 MiB: by the time the thread comes back to a buffer the reader has long
    // left it, so unpacking into it never waits on the reader's processor to give its lines up,
    // which a few buffers of 1 MiB cost a gzip log a few hundredths of its time.
    static constexpr std::size_t defaultbuffersize = std::size_t{4} << 20;
    static constexpr std::size_t defaultbuffers = 3;

    explicit ReadAheadSource(ByteSource& source, std::size_t buffersize = defaultbuffersize,
                             std::size_t buffers = defaultbuffers);
    // Stops the thread, after the read it is in, when the reader has stopped early.
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    std::ptrdiff_t read(char* buffer, std::size_t size) override;

private:
    struct Buffer {
        char* bytes = nullptr;
        std::size_t size = 0;
        // What the source's read after these bytes gave: 0 at its end, -1 on a failure, 1 while
        // it goes on.
        int after = 1;
    };

    void fill();

    ByteSource& source_;
    std::size_t buffersize_;
    // One block for all the buffers, on large pages where the system offers them: a few faults
    // map it, where 4 KiB pages cost the unpacking thread thousands as it first writes into them,
    // and as many more to give them back once the stream is read.
    char* block_ = nullptr;
    std::vector<Buffer> buffers_;
    std::mutex guard_;
    std::condition_variable filledone_;
    std::condition_variable emptiedone_;
    // Buffers filled and not yet taken back by the reader; the reader reads buffers_[reading_],
    // the thread fills buffers_[(reading_ + filled_) % size] next.
    std::size_t filled_ = 0;
    std::size_t reading_ = 0;
    std::size_t at_ = 0;  // how far the reader is in its buffer
    bool stopping_ = false;
    bool ended_ = false;  // the reader has had the end or the failure
    std::thread thread_;
};

}  // namespace logutil

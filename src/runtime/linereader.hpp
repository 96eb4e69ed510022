#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "runtime/bytesource.hpp"

namespace logutil {

class MappedFile;

// Reads the lines of a byte source through a large buffer. A line ends at CR LF, at a lone CR or at
// a lone LF; the last line needs no line end. Line ends and searched texts are found by the
// vector scans of runtime/textsearch, many bytes a step, so a line costs little more than its
// bytes' share of the scan.
class LineReader {
public:
    static constexpr std::size_t defaultblocksize = std::size_t{1} << 17;
    static constexpr std::size_t nokey = static_cast<std::size_t>(-1);

    // Which lines readlinewith gives, besides holding the text.
    struct Wanted {
        // Only a line whose byte at offset keyat is key (so one longer than keyat); any other is
        // passed over as it streams past and never held whole, however long it is.
        std::size_t keyat = nokey;
        char key = 0;
        // Only a line with a line end: a last line without one may still be being written.
        bool ended = false;
        // NUL bytes at the start of a line are no part of it: a log that its writer went on
        // writing at its old offset after it was copied and emptied (logrotate's copytruncate)
        // holds a hole of them, glued to the next line.
        bool afternuls = false;
    };

    explicit LineReader(ByteSource& source, std::size_t blocksize = defaultblocksize);

    // Reads the bytes of a mapping first, where they lie, then those of source, the bytes after
    // them: the lines are the same as a read of the whole file gives, without the copy of each
    // block into a buffer. The mapping is taken 32 blocks at a time (4 MiB), and its pages let go
    // behind the reader; it must outlive the reader.
    LineReader(ByteSource& source, MappedFile& mapped, std::size_t blocksize = defaultblocksize);

    // The next run of whole lines, their line ends included, as they lie in the buffer: all that
    // is buffered up to its last line end (a CR last in it waits for the byte after it), or at the
    // end of the source all that is left, which may end without a line end. So a CR LF pair is
    // never split between two runs. Empty once everything is read; valid until the next call. For
    // a reader that splits lines itself, many at a time.
    std::string_view readlines();

    // Reads on to the next line that wanted admits and that holds what (no CR or LF in it)
    // starting at offset from of the line or later, and gives that line without its line end, and
    // at, the offset in it of the first such occurrence; the lines before it are read and passed
    // over. False, with everything read, when no line left holds it. Only the lines that hold the
    // text cost more than the search for it, so a reader that wants few of a file's lines runs
    // near the speed of reading the file. Valid until the next call.
    bool readlinewith(std::string_view what, std::size_t from, std::string_view& line,
                      std::size_t& at, const Wanted& wanted);

    // True once a read from the source has failed (rather than reached its end).
    bool failed() const { return failed_; }

private:
    bool fill();
    // Where the line that holds buffer_[at] starts, and where it ends (end_ when its end is not
    // buffered yet).
    std::size_t linestart(std::size_t at) const;
    std::size_t lineend(std::size_t at) const;
    // The first byte from at on that is no NUL, end_ when there is none buffered.
    std::size_t nulsfrom(std::size_t at) const;
    // Whether the line from start, buffered up to end (whole: all of it), is not wanted.
    bool unwanted(std::size_t start, std::size_t end, bool whole, const Wanted& wanted) const;
    // Reads on past the rest of a line none of which is kept, up to its line end; pos_ is left
    // at that line end, the end of an empty line in the place of the one passed over. False when
    // the source ends first.
    bool skiptolineend();

    // Grown by realloc, which moves a big block's pages rather than its bytes, and leaves the
    // room not yet read into untouched: a long line costs about its length once.
    struct FreeBuffer {
        void operator()(char* data) const { std::free(data); }
    };
    void grow(std::size_t size);
    // The bytes read: the mapping's while it is read, and the buffer's after it. Written into
    // only once the mapping is left behind.
    char* data() const { return mapped_ != nullptr ? mapped_ : buffer_.get(); }
    // Takes in the next part of the mapping, or, at its end, goes on in the buffer.
    bool fillmapped();
    // How much of a mapping is taken in at a time: the pages before the line at hand are let go
    // at each step, so the process holds about this much of the file.
    static constexpr std::size_t mappedblocks = 32;
    std::size_t mappedstep() const { return blocksize_ * mappedblocks; }

    ByteSource& source_;
    MappedFile* mapping_ = nullptr;
    char* mapped_ = nullptr;
    std::size_t mappedsize_ = 0;
    // Reads are whole multiples of this, so that each lands at the same place in a page as the
    // bytes it reads lie in the file; 1 for blocks too small to bother.
    std::size_t grain_;
    std::size_t blocksize_;
    std::unique_ptr<char, FreeBuffer> buffer_;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace logutil

#include "files/inputfile.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/regularfile.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logutil {

namespace {

constexpr const char* notregular = "it is not a regular file";

// What a pipe read ahead is widened to: the most the system lets a process without privileges
// ask for, by default.
[[maybe_unused]] constexpr std::size_t pipesize = std::size_t{1} << 20;

#if defined(__unix__) || defined(__APPLE__)
// Pipes and sockets do not count, as they end when their writer closes them.
bool isdevice(const struct stat& status) {
    return S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}
bool isdevice(const std::string& path) {
    struct stat status {};
    // A name that cannot be looked up is no device, so open() goes on and reports the error of
    // opening it.
    return ::stat(path.c_str(), &status) == 0 && isdevice(status);
}
bool isdevice(std::FILE* file) {
    struct stat status {};
    return ::fstat(fileno(file), &status) == 0 && isdevice(status);
}
bool isterminal(std::FILE* file) {
    return ::isatty(fileno(file)) == 1;
}
#else
// Without these system calls nothing counts as a device, so this answer never refuses standard
// input.
bool isterminal(std::FILE*) {
    return true;
}
bool isdevice(const std::string&) {
    return false;
}
bool isdevice(std::FILE*) {
    return false;
}
#endif

}  // namespace

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    // The thread that reads ahead first, while what it reads still stands.
    ahead_.reset();
    unpacked_.reset();
    whole_.reset();
    peeked_.reset();
    plain_.reset();
    if (own_) {
        std::fclose(file_);
    }
    file_ = nullptr;
    own_ = false;
}

bool InputFile::open(const std::string& name, Input kind) {
    std::error_code error;
    name_ = name;
    if (kind == Input::log && name == "-") {
        file_ = stdin;
        // A terminal is typed or pasted into, and ends at Ctrl-D; any other device never ends.
        if (isdevice(file_) && !isterminal(file_)) {
            problem_ = "it is a device";
            return false;
        }
    } else if (namesadrive(name)) {
        problem_ = "this system has no drive letters";
        return false;
    } else if (isdevice(name)) {
        // A device never ends (a terminal, a disk, the zero device): it is no log. A list is
        // refused in the same words whatever it is instead of a file, by every command.
        problem_ = kind == Input::list ? notregular : "it is a device";
        return false;
    } else if (std::filesystem::is_directory(name, error)) {
        // The C library opens a folder for reading on some systems; it is never a text file.
        problem_ = kind == Input::list ? notregular : "it is a folder";
        return false;
    } else {
        errno = 0;
        file_ = kind == Input::log ? std::fopen(name.c_str(), "rb")
                                   : openregularfile(name, FileMode::input);
        if (file_ == nullptr) {
            const bool exists = std::filesystem::exists(name, error);
            problem_ = exists && errno == 0 ? notregular
                       : exists             ? std::strerror(errno)
                                            : std::strerror(ENOENT);
            return false;
        }
        own_ = true;
        if (isdevice(file_)) {  // put in the place of the file since it was looked at
            problem_ = kind == Input::list ? notregular : "it is a device";
            return false;
        }
    }
    PeekedSource& peeked = peeked_.emplace(plain_.emplace(file_));
    const Compression compression = compressionof(peeked.peek(compressionmagicsize));
    if (compression == Compression::none) {
        return true;
    }
    const std::string format(compressionname(compression));
    if (kind == Input::list) {
        problem_ = "it is compressed with " + format;
        return false;
    }
#if defined(__unix__) || defined(__APPLE__)
    struct stat status {};
    if (own_ && ::fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode)) {
        // Read from its start again, each of the unpacker's reads one read of the file, where
        // the C library's buffer would split each in two and copy a part.
        unpacked_ =
            unpacker(compression, whole_.emplace(fileat(fileno(file_)), 0, RangeSource::toend));
    }
#endif
    if (!unpacked_) {
        unpacked_ = unpacker(compression, peeked);
    }
    if (!unpacked_) {
        problem_ = "it is compressed with " + format + ", which is not read here: unpack it first";
        return false;
    }
    return true;
}

ByteSource& InputFile::source() {
    if (ahead_) {
        return *ahead_;
    }
    if (unpacked_) {
        return *unpacked_;
    }
    return *peeked_;
}

void InputFile::readahead() {
    if (ahead_ || file_ == nullptr) {
        return;
    }
#if defined(__unix__) || defined(__APPLE__)
    struct stat status {};
    const bool regularfile = ::fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode);
#if defined(POSIX_FADV_SEQUENTIAL)
    if (regularfile && unpacked_) {
        // A compressed file is read once from start to end: the system may read further ahead.
        (void)::posix_fadvise(fileno(file_), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
#endif
#if defined(F_SETPIPE_SZ)
    if (S_ISFIFO(status.st_mode)) {
        // As large as the system lets anyone make it; left as it is where it cannot grow.
        (void)::fcntl(fileno(file_), F_SETPIPE_SZ, static_cast<int>(pipesize));
    }
#endif
#else
    const bool regularfile = true;
#endif
    if (unpacked_ || !regularfile) {
        ByteSource& read = source();
        ahead_ = std::make_unique<ReadAheadSource>(read);
    }
}

bool InputFile::regular(int& descriptor, std::uint64_t& size) {
#if defined(__unix__) || defined(__APPLE__)
    struct stat status {};
    // Standard input and unpacked logs fail here, since the descriptor's bytes must be the very
    // ones source() gives. peeked_ is tested before source() dereferences it. On false, descriptor
    // and size are left as they were.
    if (!own_ || !peeked_ || &source() != &*peeked_ || ::fstat(fileno(file_), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    descriptor = fileno(file_);
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
#else
    (void)descriptor;
    (void)size;
    return false;
#endif
}

FileIdentity InputFile::identity() const {
    return own_ ? FileIdentity::of(file_, name_) : FileIdentity();
}

std::string InputFile::problem() const {
    // The unpacker's problem comes first, with the library's reason after a colon if there is one;
    // then a failed read of the file; then what open() recorded.
    if (unpacked_ && !unpacked_->problem().empty()) {
        std::string problem(unpacked_->problem());
        if (!unpacked_->reason().empty()) {
            problem += ": " + unpacked_->reason();
        }
        return problem;
    }
    if (file_ != nullptr && std::ferror(file_) != 0) {
        return "a read failed";
    }
    return problem_;
}

}  // namespace logutil

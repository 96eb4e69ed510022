/*
 * Opens a regular file for reading by lines and holds its handle for the reader's whole life. The
 * size, identity and stamp are asked of the open handle, so they describe the file being read even
 * if the path comes to name another. A separate helper makes a file where none exists.
 */
#include "runtime/filereader.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/regularfile.hpp"

#include <sys/stat.h>
#include <sys/types.h>

namespace logutil {

namespace {

// Nothing means the system could not tell the size, which open treats as a failure.
std::optional<std::int64_t> sizeofopen(std::FILE* handle) {
#if defined(_WIN32)
    struct _stat64 opened {};
    if (::_fstat64(::_fileno(handle), &opened) != 0) {
        return std::nullopt;
    }
#else
    struct stat opened {};
    if (::fstat(::fileno(handle), &opened) != 0) {
        return std::nullopt;
    }
#endif
    return static_cast<std::int64_t>(opened.st_size);
}

}  // namespace

// Takes over the handle, which must not be null, as the destructor closes it unchecked.
FileReader::FileReader(std::FILE* handle, std::int64_t length, FileIdentity identity)
    : handle_(handle),
      length_(length),
      identity_(std::move(identity)),
      source_(handle),
      reader_(source_) {}

FileReader::~FileReader() {
    std::fclose(handle_);
}

std::unique_ptr<FileReader> FileReader::open(const std::string& path) {
    std::FILE* handle = openregularfile(path, FileMode::input);
    if (handle == nullptr) {
        return nullptr;
    }
    // The size of the file opened, not of whatever the path names by now; a file whose size
    // cannot be told is not taken for an empty one.
    const std::optional<std::int64_t> length = sizeofopen(handle);
    if (!length) {
        // No reader owns the handle yet, so it is closed here.
        std::fclose(handle);
        return nullptr;
    }
    return std::unique_ptr<FileReader>(
        new FileReader(handle, *length, FileIdentity::of(handle, path)));
}

// Asked afresh at each call, so its size may differ from length_, which stays as it was at
// opening.
std::optional<FileStamp> FileReader::stamp() const {
    return stampof(::fileno(handle_));
}

bool createifmissing(const std::string& path) {
    if (namesadrive(path)) {
        return false;
    }
    std::error_code error;
    // A missing file sets no error here, so an error means the check itself failed, and the answer
    // is then false.
    if (std::filesystem::exists(std::filesystem::path(path), error) || error) {
        return !error;
    }
    std::FILE* handle = openregularfile(path, FileMode::append);
    if (handle == nullptr) {
        return false;
    }
    std::fclose(handle);
    return true;
}

}  // namespace logutil

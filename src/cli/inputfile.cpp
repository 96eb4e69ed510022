/*
 * Opens a named file or standard input and offers its bytes through a chain of sources kept in
 * this object. Each later source reads from the one before it, and source() gives the last one
 * built, so open must have succeeded first.
 */
#include "cli/inputfile.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace logutil::cli {

InputFile::~InputFile() {
    if (own_) {
        std::fclose(file_);
    }
}

bool InputFile::open(const std::string& name, bool unpackgzip) {
    if (name == "-") {
        file_ = stdin;
    } else {
        std::error_code error;
        // The C library opens a folder for reading on some systems; it is never a text file.
        if (std::filesystem::is_directory(name, error)) {
            problem_ = "it is a folder";
            return false;
        }
        file_ = std::fopen(name.c_str(), "rb");
        if (file_ == nullptr) {
            problem_ = std::strerror(errno);
            return false;
        }
        // Set only for a file opened here, so the destructor leaves standard input open.
        own_ = true;
    }
    ByteSource& plain = file_source_.emplace(file_);
    if (!unpackgzip) {
        return true;
    }
    PeekedSource& peeked = peeked_.emplace(plain);
    if (isgzip(peeked.peek(2))) {
        gzip_.emplace(peeked);
    }
    return true;
}

ByteSource& InputFile::source() {
    if (gzip_) {
        return *gzip_;
    }
    if (peeked_) {
        return *peeked_;
    }
    return *file_source_;
}

std::string InputFile::problem() const {
    // An unpacking problem is told first, then a failed read, and last the reason kept from open.
    if (gzip_ && !gzip_->problem().empty()) {
        return std::string(gzip_->problem());
    }
    if (file_ != nullptr && std::ferror(file_) != 0) {
        return "a read failed";
    }
    return problem_;
}

}  // namespace logutil::cli

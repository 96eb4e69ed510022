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

bool InputFile::open(const std::string& name, Gzip gzip) {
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
        own_ = true;
    }
    PeekedSource& peeked = peeked_.emplace(plain_.emplace(file_));
    if (!isgzip(peeked.peek(2))) {
        return true;
    }
    if (gzip == Gzip::refuse) {
        problem_ = "it is compressed with gzip";
        return false;
    }
    gzip_.emplace(peeked);
    return true;
}

ByteSource& InputFile::source() {
    if (gzip_) {
        return *gzip_;
    }
    return *peeked_;
}

std::string InputFile::problem() const {
    if (gzip_ && !gzip_->problem().empty()) {
        return std::string(gzip_->problem());
    }
    if (file_ != nullptr && std::ferror(file_) != 0) {
        return "a read failed";
    }
    return problem_;
}

}  // namespace logutil::cli

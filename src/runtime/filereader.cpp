#include "runtime/filereader.hpp"

#include <filesystem>
#include <system_error>

namespace logutil {

FileReader::FileReader(std::FILE* handle, std::int64_t length)
    : handle_(handle), length_(length), source_(handle), reader_(source_) {}

FileReader::~FileReader() {
    std::fclose(handle_);
}

std::unique_ptr<FileReader> FileReader::open(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    std::error_code error;
    const std::filesystem::path where(path);
    // The C library opens a folder for reading on some systems; it is never a text file.
    if (std::filesystem::is_directory(where, error)) {
        return nullptr;
    }
    std::FILE* handle = std::fopen(path.c_str(), "rb");
    if (handle == nullptr) {
        return nullptr;
    }
    const auto length = std::filesystem::file_size(where, error);
    return std::unique_ptr<FileReader>(
        new FileReader(handle, error ? 0 : static_cast<std::int64_t>(length)));
}

bool createifmissing(const std::string& path) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(path), error) || error) {
        return !error;
    }
    std::FILE* handle = std::fopen(path.c_str(), "ab");
    if (handle == nullptr) {
        return false;
    }
    std::fclose(handle);
    return true;
}

}  // namespace logutil

#include "runtime/filereader.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/regularfile.hpp"

namespace logutil {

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
    std::error_code error;
    const auto length = std::filesystem::file_size(std::filesystem::path(path), error);
    return std::unique_ptr<FileReader>(new FileReader(
        handle, error ? 0 : static_cast<std::int64_t>(length), FileIdentity::of(handle, path)));
}

std::optional<FileStamp> FileReader::stamp() const {
    return stampof(::fileno(handle_));
}

bool createifmissing(const std::string& path) {
    if (namesadrive(path)) {
        return false;
    }
    std::error_code error;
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

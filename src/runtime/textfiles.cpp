/*
 * Keeps stdio files in a map under numbers the caller picks, and answers for a number with no open
 * file with a plain value. Opening for input adds a source and a line reader over the handle, and
 * whether that reader exists is how later calls tell a file being read from one being written.
 * Erasing a map entry closes its file.
 */
#include "runtime/textfiles.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace logutil {

struct TextFiles::OpenFile {
    std::FILE* handle = nullptr;
    std::int64_t length = 0;
    std::optional<FileSource> source;
    // Built on the source, so it is declared after it and destroyed before it.
    std::optional<LineReader> reader;

    ~OpenFile() {
        if (handle != nullptr) {
            std::fclose(handle);
        }
    }
};

TextFiles::TextFiles() = default;
TextFiles::~TextFiles() = default;

bool TextFiles::openfile(int number, const std::string& path, FileMode mode) {
    // Done before the open, so a failed open leaves the number closed.
    closefile(number);
    std::FILE* handle = openregularfile(path, mode);
    if (handle == nullptr) {
        return false;
    }
    auto file = std::make_unique<OpenFile>();
    file->handle = handle;
    std::error_code error;
    const auto length = std::filesystem::file_size(std::filesystem::path(path), error);
    // Measured once: later writes do not change what filelength gives, and a failed measurement
    // counts as 0.
    file->length = error ? 0 : static_cast<std::int64_t>(length);
    if (mode == FileMode::input) {
        file->reader.emplace(file->source.emplace(handle));
    }
    open_[number] = std::move(file);
    return true;
}

void TextFiles::closefile(int number) {
    open_.erase(number);
}

void TextFiles::closeallfiles() {
    open_.clear();
}

bool TextFiles::isopen(int number) const {
    return find(number) != nullptr;
}

TextFiles::OpenFile* TextFiles::find(int number) const {
    const auto it = open_.find(number);
    return it == open_.end() ? nullptr : it->second.get();
}

std::string_view TextFiles::readline(int number) {
    OpenFile* file = find(number);
    return file != nullptr && file->reader ? file->reader->readline() : std::string_view();
}

LineReader* TextFiles::reader(int number) {
    OpenFile* file = find(number);
    return file != nullptr && file->reader ? &*file->reader : nullptr;
}

bool TextFiles::atendoffile(int number) {
    OpenFile* file = find(number);
    // Also true for an unopened number or a file being written, so a loop reading to the end stops
    // at once.
    return file == nullptr || !file->reader || file->reader->atend();
}

bool TextFiles::readfailed(int number) const {
    const OpenFile* file = find(number);
    return file != nullptr && file->reader && file->reader->failed();
}

bool TextFiles::printline(int number, std::string_view text) {
    OpenFile* file = find(number);
    if (file == nullptr || file->reader) {
        return false;
    }
    return std::fwrite(text.data(), 1, text.size(), file->handle) == text.size();
}

std::int64_t TextFiles::filelength(int number) const {
    const OpenFile* file = find(number);
    return file == nullptr ? 0 : file->length;
}

}  // namespace logutil

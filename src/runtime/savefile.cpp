#include "runtime/savefile.hpp"

#include <QSaveFile>
#include <QString>

#include <filesystem>
#include <system_error>

namespace logutil {

bool replacefile(const std::string& path, std::string_view contents) {
    if (path.empty()) {
        return false;
    }
    QSaveFile file(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const auto size = static_cast<qint64>(contents.size());
    if (file.write(contents.data(), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool samefile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error) &&
           !error;
}

}  // namespace logutil

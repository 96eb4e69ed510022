#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStyleFactory>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace logutil::testing {

// A look of the desktop: a style, with its own palette or with a dark one, as a user's dark
// theme gives the program.
struct Look {
    std::string name;
    QString style;
    bool dark;
};

inline void PrintTo(const Look& look, std::ostream* out) {
    *out << look.name;
}

// Fusion light and dark, and every other style installed here under its own palette.
inline std::vector<Look> looks() {
    std::vector<Look> all = {{"FusionLight", "Fusion", false}, {"FusionDark", "Fusion", true}};
    for (const QString& key : QStyleFactory::keys()) {
        if (key.compare("Fusion", Qt::CaseInsensitive) != 0) {
            std::string name = key.toStdString();
            std::erase_if(name,
                          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
            all.push_back({name, key, false});
        }
    }
    return all;
}

// The dark palette that applications build from one grey, with white text.
inline QPalette darkpalette() {
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return dark;
}

}  // namespace logutil::testing

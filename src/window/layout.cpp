/*
 * Finds a control's place by scanning the layout in order; the reference returned stays valid
 * throughout the program.
 */
#include "window/layout.hpp"

#include <QtGlobal>
#include <string>

namespace logutil {

const Place& placeof(std::string_view name) {
    for (const Place& place : layout) {
        if (place.name == name) {
            return place;
        }
    }
    qFatal("the window's layout has no place for %s", std::string(name).c_str());
}

}  // namespace logutil

#pragma once

#include <QRect>
#include <array>
#include <string_view>

namespace logutil {

// A control's place on the window, in twips, by the control's name.
struct Place {
    std::string_view name;
    int left, top, width, height;
};

// The layout is measured in twips; 15 of them make a pixel at 96 dots per inch, and Qt scales
// pixels for screens denser than that.
inline constexpr int twipsperpixel = 15;

// The window's client area.
inline constexpr Place windowplace = {"Main", 0, 0, 8925, 8790};

// Every control of the window where it stands: the command buttons in a column on the left, the
// path boxes, the status label and the two list boxes on the right.
inline constexpr std::array<Place, 23> layout = {{
    {"logopenbutton", 120, 960, 1935, 495},  {"listopenbutton", 120, 1560, 1935, 495},
    {"displaylogval", 120, 2880, 1935, 495}, {"Combinebutton", 120, 3480, 1935, 495},
    {"writebutton", 120, 4200, 1935, 495},   {"displaylist", 120, 4800, 1935, 495},
    {"searchbutton", 120, 5880, 1935, 495},  {"Option1", 240, 6480, 255, 255},
    {"Label5", 600, 6480, 1455, 255},        {"Option2", 240, 6840, 255, 255},
    {"Label6", 600, 6840, 1455, 255},        {"resetbutton", 120, 7440, 1935, 495},
    {"exitbutton", 120, 8040, 1935, 495},    {"Image1", 2400, 120, 4230, 810},
    {"Label3", 2400, 1080, 1095, 375},       {"logfilepathwindow", 3600, 1080, 5055, 405},
    {"Label4", 2400, 1680, 1095, 375},       {"iplistpathwindow", 3600, 1680, 5055, 375},
    {"indicator", 2280, 2640, 6375, 375},    {"Label1", 2280, 3120, 975, 255},
    {"Label2", 5640, 3120, 1095, 255},       {"aliaswindow", 2280, 3480, 3135, 5055},
    {"ipwindow", 5640, 3480, 3015, 5055},
}};

// The place of the control of that name; a name the layout lacks stops the program at once, as
// the window could only be built wrong.
const Place& placeof(std::string_view name);

// A place in the pixels of a screen of 96 dots per inch.
inline QRect pixels(const Place& place) {
    return {place.left / twipsperpixel, place.top / twipsperpixel, place.width / twipsperpixel,
            place.height / twipsperpixel};
}

}  // namespace logutil

// The window's settings, the same for the desktop window and the Windows browser window.
#pragma once

#include <string>

namespace shell {

struct WindowSettings {
    std::string title = "栖簿安 Tallowbrook";
    int width = 1280;
    int height = 820;
    int minWidth = 1180;
    int minHeight = 700;
    bool resizable = true;
    unsigned char red = 244, green = 246, blue = 249;  // the page background #f4f6f9
};

}  // namespace shell

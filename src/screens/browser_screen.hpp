#pragma once
// The browser's stored screen: title, section colour legend, the list box with its 13-row window
// (columns 6 to 73, rows 5 to 17) and the information box (values from column 22, rows 19 to 22).
#include "screens/screen_image.hpp"

namespace screens {

const ScreenImage& BrowserScreen();

}  // namespace screens

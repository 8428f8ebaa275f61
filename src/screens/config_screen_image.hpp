#pragma once
// The configuration screen as stored: the frame, the item labels and the key help row.
#include "screens/screen_image.hpp"

namespace screens {

const ScreenImage& ConfigScreen();

}  // namespace screens

#pragma once
// The packager's stored screen: the nine section rows (mark cell column 9, title field columns 26 to 37,
// total field columns 57 to 61, rows 5 to 13), the status and packaging fields (columns 13 to 66, rows 16
// and 18), the empty percent bar (columns 19 to 68, row 19) and the key help row.
#include "screens/screen_image.hpp"

namespace screens {

const ScreenImage& PackagerScreen();

}  // namespace screens

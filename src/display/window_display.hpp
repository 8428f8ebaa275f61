#pragma once
// The display for a desktop: an SDL2 window showing the adapter's pixels as the rasteriser draws them (720x400,
// or 640x400 with 8-dot characters), a whole number of times over, at every retrace whose frame differs from the
// one shown. Line mode is the text it leaves in the adapter's memory, as a PC shows it. Key presses and releases
// come from the window's keyboard as they happen, so a held key is held exactly as long as it is down (a tap at
// least two frames). Closing the window ends the program as SIGTERM does.
#include <memory>
#include <optional>
#include <string>

#include "platform/display.hpp"

namespace display {

struct WindowOptions {
  std::optional<int> scale;  // the factor the window opens at; the largest that fits the desktop when absent
  bool aspect = false;       // rows stretched as a 4:3 screen shows them
};

// The window, or why there can be none, as one line for the user.
struct WindowDisplayResult {
  std::unique_ptr<platform::Display> display;
  std::string error;
};
WindowDisplayResult OpenWindowDisplay(const WindowOptions& options);

}  // namespace display

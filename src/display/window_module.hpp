#pragma once
// The window display as a module of its own, loaded only when the window is chosen, so that a run in the
// terminal never loads SDL2 and Xlib. The program and the module are built together: the entry point passes
// the display's own types, and the module finds the program's machine and signal state through the program's
// exported symbols.
#include "display/window_display.hpp"

namespace display::window_module {

// The module's file name, and the one symbol the program looks up in it.
inline constexpr const char* kFileName = "veldrix-window.so";
inline constexpr const char* kEntryPoint = "veldrix_open_window";
using EntryPoint = void (*)(const WindowOptions* options, WindowDisplayResult* result);

}  // namespace display::window_module

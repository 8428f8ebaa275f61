#pragma once
// Finds and loads the window display's module. It is looked for only in the directories fixed when the program
// was built, relative to the executable (beside it in the build tree, the library directory when installed),
// never along a search path from the environment or the current directory, which another user could fill.
#include <string>

#include "display/window_display.hpp"
#include "display/window_module.hpp"

namespace window_loader {

// The module's path where it exists, else empty.
std::string Find();

struct Loaded {
  display::window_module::EntryPoint open = nullptr;
  std::string error;  // when it could not be loaded: why, as one line for the user
};

// Loads the module once for the process; it stays loaded, as the window's code runs until the program ends.
Loaded Load();

}  // namespace window_loader

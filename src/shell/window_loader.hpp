#pragma once
// Finds and loads the window display's module (see platform/modules.hpp).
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

Loaded Load();

}  // namespace window_loader

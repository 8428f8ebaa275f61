/*
 * Exports the module's one entry point, with C linkage so that it can be found by its plain name.
 */
#include "display/window_module.hpp"

#include <type_traits>

extern "C" [[gnu::visibility("default")]] void veldrix_open_window(const display::WindowOptions* options,
                                                                   display::WindowDisplayResult* result) {
  *result = display::OpenWindowDisplay(*options);
}

// A lookup by name checks no types, so a signature that drifts from EntryPoint has to fail the
// build here.
static_assert(std::is_same_v<decltype(&veldrix_open_window), display::window_module::EntryPoint>);

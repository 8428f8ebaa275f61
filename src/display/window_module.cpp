#include "display/window_module.hpp"

#include <type_traits>

extern "C" [[gnu::visibility("default")]] void veldrix_open_window(const platform::WindowOptions* options,
                                                                   platform::WindowDisplayResult* result) {
  *result = platform::OpenWindowDisplay(*options);
}

static_assert(std::is_same_v<decltype(&veldrix_open_window), platform::window_module::EntryPoint>);

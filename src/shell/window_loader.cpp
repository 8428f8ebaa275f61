/*
 * Looks up the window display's module at run time and hands out either its entry point or a ready
 * line for the user, never both.
 */
#include "shell/window_loader.hpp"

#include <cerrno>

#include "platform/modules.hpp"
#include "text/text.hpp"

namespace window_loader {

namespace modules = platform::modules;

std::string Find() { return modules::Find(display::window_module::kFileName); }

Loaded Load() {
  const error::Result<void*> loaded =
      modules::Load(display::window_module::kFileName, display::window_module::kEntryPoint);
  if (loaded.ok()) return {reinterpret_cast<display::window_module::EntryPoint>(loaded.value()), {}};
  const error::Error& e = loaded.error();
  // A missing module is told apart from one that is there but fails to load, whose reason is
  // shown.
  if (e.host_errno == ENOENT) {
    return {nullptr, std::string("veldrix: the window display is not installed (") + display::window_module::kFileName +
                         " is missing)\n"};
  }
  return {nullptr, "veldrix: the window display could not be loaded: " + text::PrintableText(e.reason) + "\n"};
}

}  // namespace window_loader

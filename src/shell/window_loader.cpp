#include "shell/window_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "text/text.hpp"

namespace window_loader {
namespace {

namespace fs = std::filesystem;

// Relative to the executable's directory; set by the build.
constexpr std::array<const char*, 2> kModuleDirs = {".", VELDRIX_MODULE_DIR};

fs::path ExecutableDir() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : executable.parent_path();
}

}  // namespace

std::string Find() {
  const fs::path dir = ExecutableDir();
  if (dir.empty()) return "";
  for (const char* relative : kModuleDirs) {
    const fs::path candidate = (dir / relative / display::window_module::kFileName).lexically_normal();
    if (::access(candidate.c_str(), R_OK) == 0) return candidate.string();
  }
  return "";
}

Loaded Load() {
  const std::string path = Find();
  if (path.empty()) {
    return {nullptr, std::string("veldrix: the window display is not installed (") + display::window_module::kFileName +
                         " is missing)\n"};
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return {nullptr, "veldrix: the window display could not be loaded: " + text::PrintableText(::dlerror()) + "\n"};
  }
  auto* open =
      reinterpret_cast<display::window_module::EntryPoint>(::dlsym(module, display::window_module::kEntryPoint));
  if (open == nullptr) {
    return {nullptr, "veldrix: the window display could not be loaded: " + path + " has no entry point\n"};
  }
  return {open, {}};
}

}  // namespace window_loader

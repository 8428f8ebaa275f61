/*
 * Finds a module file in a fixed list of directories relative to the running executable, loads it
 * and hands back the address of its entry point. Load gets its path from Find, and each failure
 * comes back as an error value.
 */
#include "platform/modules.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform::modules {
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

std::string Find(const char* file_name) {
  const fs::path dir = ExecutableDir();
  // With an empty directory the candidates would be resolved against the current directory, so the
  // search stops here.
  if (dir.empty()) return "";
  for (const char* relative : kModuleDirs) {
    const fs::path candidate = (dir / relative / file_name).lexically_normal();
    if (::access(candidate.c_str(), R_OK) == 0) return candidate.string();
  }
  return "";
}

error::Result<void*> Load(const char* file_name, const char* entry_point) {
  const std::string path = Find(file_name);
  if (path.empty()) return error::Error{.operation = "cannot load", .path = file_name, .host_errno = ENOENT};
  // The path contains a slash, so dlopen opens that file without a library search. RTLD_NOW makes
  // unresolved functions fail here, not at a later call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return error::Error{.operation = "cannot load", .path = path, .host_errno = ELIBBAD, .reason = ::dlerror()};
  }
  void* entry = ::dlsym(module, entry_point);
  if (entry == nullptr) {
    return error::Error{
        .operation = "cannot load", .path = path, .host_errno = ELIBBAD, .reason = path + " has no entry point"};
  }
  return entry;
}

}  // namespace platform::modules

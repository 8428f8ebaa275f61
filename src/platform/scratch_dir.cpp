/*
 * Makes a uniquely named directory, hands out paths inside it and deletes what it remembers at the
 * end. The state is shared by the whole namespace, and Create has to succeed before PathOf gives
 * useful paths. Remove and the signal handler share one deletion routine that works on plain
 * pointers.
 */
#include "platform/scratch_dir.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform::scratch_dir {
namespace {

std::string directory;
// Paths kept as fixed C strings so that a signal handler can unlink them without allocating.
constexpr size_t kMaxFiles = 8;
std::vector<std::string> files;
std::array<const char*, kMaxFiles> file_paths{};
const char* directory_path = nullptr;

std::string Base() {
  // A variable that is unset, empty or names a directory without write and search access falls
  // through to the next choice.
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0' && access(value, W_OK | X_OK) == 0) return value;
  }
  return "/tmp";
}

}  // namespace

int Create() {
  std::string pattern = Base();
  if (pattern.back() != '/') pattern += '/';
  pattern += "veldrix-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return errno;  // mkdtemp makes it 0700
  directory = pattern;
  directory_path = directory.c_str();
  files.clear();
  // With this room reserved, push_back in PathOf does not reallocate, so pointers already in
  // file_paths stay valid.
  files.reserve(kMaxFiles);
  file_paths.fill(nullptr);
  return 0;
}

bool Exists() { return !directory.empty(); }

const std::string& Path() { return directory; }

std::string PathOf(std::string_view name) {
  std::string path = directory + "/" + std::string(name);
  bool known = false;
  for (const auto& f : files) known = known || f == path;
  if (!known && files.size() < kMaxFiles) {
    files.push_back(path);
    for (size_t i = 0; i < files.size(); ++i) file_paths[i] = files[i].c_str();
  }
  return path;
}

void Remove() {
  if (directory.empty()) return;
  // Must come before the strings are cleared, because the pointers it follows lead into them.
  RemoveFromSignalHandler();
  directory.clear();
  directory_path = nullptr;
  files.clear();
  file_paths.fill(nullptr);
}

void RemoveFromSignalHandler() {
  if (directory_path == nullptr) return;
  for (const char* p : file_paths) {
    if (p != nullptr) unlink(p);
  }
  // rmdir takes only an empty directory, hence the files first.
  rmdir(directory_path);
}

}  // namespace platform::scratch_dir

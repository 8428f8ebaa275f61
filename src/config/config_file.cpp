/*
 * Moves the configuration between its file and memory as raw record bytes, with no parsing on the
 * way in and no formatting on the way out. Saving goes through the same whole-file replacement
 * that the tag store uses for its own file, and reports failure as a result. The destination
 * helpers work on text alone, apart from reading HOME, and never check that a path exists.
 */
#include "config/config_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "console/file_services.hpp"
#include "platform/atomic_file.hpp"

namespace config_file {
namespace {

namespace dos = platform::dos;

// Indexed by section number, so 0 is the title for untagged files; a title over 12 characters
// would be cut by Assign.
constexpr std::array<const char*, config_record::kSectionCount> kDefaultTitles = {
    "UNTAGGED",   "-MORLEX-",   "-PICS-",     "-LOGOS-",    "-DIZ-",
    "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"};

}  // namespace

std::string ConfigFile::ConfigDirectory() const {
  const size_t slash = config_path_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at 0 would give an empty substring, so "/VELDRIX.CFG" is answered with "/".
  return slash == 0 ? "/" : config_path_.substr(0, slash);
}

void ConfigFile::LoadConfig(const std::string& path) {
  file_services::File file;
  file_services::OpenFile(file, path, dos::Access::kRead, "LoadConfig");
  // Length bytes arrive unchecked; ShortString::Length caps them on reading.
  file_services::BlockRead(file, std::span(reinterpret_cast<uint8_t*>(&config_), sizeof config_), "LoadConfig");
  file_services::CloseFile(file, "LoadConfig");
}

void ConfigFile::StoreDefaultTitles() {
  for (size_t k = 0; k < config_.section_titles.size(); ++k) config_.section_titles[k].Assign(kDefaultTitles[k]);
}

error::Result<> ConfigFile::SaveConfiguration(const std::string& path) const {
  // Renaming over a file needs no write access to it: a read-only file is kept from being replaced here.
  uint8_t attributes = 0;
  // A path whose attributes cannot be read, such as a file not made yet, goes on to the write.
  if (dos::GetAttributes(path, attributes).ok() &&
      (attributes & (dos::attribute::kReadOnly | dos::attribute::kDirectory)) == dos::attribute::kReadOnly) {
    return error::Error{.path = path, .host_errno = EACCES, .dos_code = dos::code::kAccessDenied};
  }
  return ReplaceWhole(path, std::span(reinterpret_cast<const uint8_t*>(&config_), sizeof config_));
}

error::Result<> ReplaceWhole(const std::string& path, std::span<const uint8_t> bytes) {
  platform::AtomicFile file;
  error::Result<> s = file.Create(path, platform::HiddenName::kBeside);
  if (s.ok()) s = file.Write(bytes);
  if (s.ok()) s = file.Finish();
  return s;
}

error::Result<> CheckWritableBeside(const std::string& path) {
  platform::AtomicFile file;
  // Finish is never called, so `path` keeps its content.
  return file.Create(path, platform::HiddenName::kBeside);
}

void RemoveLeftoversBeside(const std::string& path) { platform::EraseLeftoversBeside(path); }

std::string ResolveDestination(std::string_view stored, std::string_view start_directory) {
  if (stored.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    // With HOME "/home/u", "~/art" gives "/home/u/art"; with HOME unset or empty it is taken as a
    // relative path.
    if (home != nullptr && *home != '\0') return std::string(home) + std::string(stored.substr(1));
  }
  if (stored.starts_with("/")) return std::string(stored);
  std::string path(start_directory);
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(stored);
}

bool NamesArchive(std::string_view stored) {
  while (stored.ends_with('/')) stored.remove_suffix(1);
  constexpr std::string_view kSuffix = ".zip";
  // Keeps the subtraction below from wrapping around.
  if (stored.size() < kSuffix.size()) return false;
  const std::string_view end = stored.substr(stored.size() - kSuffix.size());
  // The cast matters for code page 437 bytes above 127, which may be negative as char.
  return std::equal(end.begin(), end.end(), kSuffix.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace config_file

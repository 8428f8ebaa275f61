#include "config/config_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "console/file_services.hpp"

namespace config_file {
namespace {

namespace dos = platform::dos;

constexpr std::array<const char*, config_record::kSectionCount> kDefaultTitles = {
    "UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-",
    "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"};

// Names tried for the new file; more than one run may save into one directory at a time.
constexpr int kNewFileAttempts = 100;

// "DIR/.NAME.n": hidden, so that it stays out of the listing, and a name no one gives a file of their own, so
// that one left by a killed run can be removed without taking, say, a copy the user kept as NAME.1.
std::string NameBeside(const std::string& path, int n) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(n);
}

// The new file is locked for as long as it is there, so that no other run takes it for a killed run's.
dos::Status CreateNewBeside(const std::string& path, std::string& new_path, dos::Handle& handle) {
  dos::Status s;
  for (int n = 1; n <= kNewFileAttempts; ++n) {
    new_path = NameBeside(path, n);
    s = dos::CreateNew(new_path, handle);
    if (s.host_errno == EEXIST && dos::EraseLeftover(new_path, 0)) s = dos::CreateNew(new_path, handle);
    if (s.host_errno == EEXIST) continue;
    if (s.ok()) dos::Lock(handle);
    return s;
  }
  return s;
}

dos::Status WriteBytes(dos::Handle handle, std::span<const uint8_t> bytes) {
  size_t done = 0;
  const dos::Status s = dos::Write(handle, bytes.data(), bytes.size(), done);
  if (s.ok() && done < bytes.size()) return {dos::error::kWriteFault, s.host_errno != 0 ? s.host_errno : ENOSPC};
  return s;
}

}  // namespace

std::string ConfigFile::ConfigDirectory() const {
  const size_t slash = config_path_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : config_path_.substr(0, slash);
}

void ConfigFile::LoadConfig(const std::string& path) {
  file_services::File file;
  file_services::OpenFile(file, path, dos::Access::kRead, "LoadConfig");
  file_services::BlockRead(file, std::span(reinterpret_cast<uint8_t*>(&config_), sizeof config_), "LoadConfig");
  file_services::CloseFile(file, "LoadConfig");
}

void ConfigFile::StoreDefaultTitles() {
  for (size_t k = 0; k < config_.section_titles.size(); ++k) config_.section_titles[k].Assign(kDefaultTitles[k]);
}

dos::Status ConfigFile::SaveConfiguration(const std::string& path) const {
  // Renaming over a file needs no write access to it: a read-only file is kept from being replaced here.
  uint8_t attributes = 0;
  if (dos::GetAttributes(path, attributes).ok() &&
      (attributes & (dos::attribute::kReadOnly | dos::attribute::kDirectory)) == dos::attribute::kReadOnly) {
    return {dos::error::kAccessDenied, EACCES};
  }
  return ReplaceWhole(path, std::span(reinterpret_cast<const uint8_t*>(&config_), sizeof config_));
}

dos::Status ReplaceWhole(const std::string& path, std::span<const uint8_t> bytes) {
  std::string new_path;
  dos::Handle handle = -1;
  if (const dos::Status s = CreateNewBeside(path, new_path, handle); !s.ok()) return s;
  dos::Status s = WriteBytes(handle, bytes);
  // The close is where a network file system reports a write it could not make, so it comes before the
  // rename; the lock stays with a second handle until the file has its name or is gone.
  dos::Handle keep = -1;
  if (s.ok()) dos::Duplicate(handle, keep);
  if (const dos::Status closed = dos::Close(handle); s.ok()) s = closed;
  if (s.ok()) s = dos::Rename(new_path, path);
  if (!s.ok()) dos::Erase(new_path);
  if (keep >= 0) dos::Close(keep);
  return s;
}

dos::Status CheckWritableBeside(const std::string& path) {
  std::string new_path;
  dos::Handle handle = -1;
  const dos::Status s = CreateNewBeside(path, new_path, handle);
  if (!s.ok()) return s;
  dos::Erase(new_path);
  dos::Close(handle);
  return s;
}

void RemoveLeftoversBeside(const std::string& path) {
  for (int n = 1; n <= kNewFileAttempts; ++n) dos::EraseLeftover(NameBeside(path, n), 0);
}

std::string ResolveDestination(std::string_view stored, std::string_view start_directory) {
  if (stored.starts_with("~/")) {
    const char* home = std::getenv("HOME");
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
  if (stored.size() < kSuffix.size()) return false;
  const std::string_view end = stored.substr(stored.size() - kSuffix.size());
  return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace config_file

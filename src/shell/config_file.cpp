/*
 * Holds the single configuration record and fills it from a file or with defaults; Config hands
 * out a reference, so every caller changes the same object. ResolveDestination is separate from
 * that state and works only on its arguments.
 */
#include "shell/config_file.hpp"

#include <cstdlib>
#include <cstring>

#include "console/file_services.hpp"
#include "console/pipe_writer.hpp"

namespace config_file {
namespace {

config_record::ConfigRecord config;

// The index is the section number. A larger kSectionCount without new entries here would leave
// null pointers at the end.
constexpr std::array<const char*, config_record::kSectionCount> kDefaultTitles = {
    "UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-",
    "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"};

}  // namespace

config_record::ConfigRecord& Config() { return config; }

void ClearConfig() { config = {}; }

void LoadConfig(const std::string& path) {
  file_services::File file;
  file_services::OpenFile(file, path, platform::dos::Access::kRead, "LoadConfig");
  // The bytes go straight over the record, so its memory layout is the file format.
  file_services::BlockRead(file, std::span(reinterpret_cast<uint8_t*>(&config), sizeof config), "LoadConfig");
  file_services::CloseFile(file, "LoadConfig");
}

void GenerateConfig(const std::string&) {
  pipe_writer::WritePipe("|08-- |07configuration file does not exist, generating one..|CR");
  for (int k = 0; k < config_record::kSectionCount; ++k) config.section_titles[static_cast<size_t>(k)].Assign(kDefaultTitles[static_cast<size_t>(k)]);
  config.destination.Assign("/");
}

std::string ResolveDestination(std::string_view stored, std::string_view start_directory) {
  if (stored.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    // With HOME=/home/u, "~/packs" becomes "/home/u/packs". Without a usable HOME the text is
    // treated as a relative path.
    if (home != nullptr && *home != '\0') return std::string(home) + std::string(stored.substr(1));
  }
  if (stored.starts_with("/")) return std::string(stored);
  std::string path(start_directory);
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(stored);
}

}  // namespace config_file

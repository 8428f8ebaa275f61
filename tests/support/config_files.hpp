#pragma once
// VELDRIX.CFG byte for byte, for the tests that write or compare one.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.hpp"

namespace test_support {

// A field as the file holds it: the length byte, the characters, zero bytes to the field's end.
inline std::string Field(std::string_view text, size_t width) {
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  field.resize(width + 1, '\0');
  return field;
}

// The file a first run writes: the default titles and `destination`.
inline std::string GeneratedFile(std::string_view destination) {
  std::string bytes;
  for (const char* title : {"UNTAGGED", "-MORLEX-", "-PICS-", "-LOGOS-", "-DIZ-", "UNASSIGNED", "UNASSIGNED",
                            "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"}) {
    bytes += Field(title, 12);
  }
  return bytes + Field(destination, 44);
}

// The record of a run as the file would hold it.
inline std::string RecordBytes(const config_file::ConfigFile& file) {
  return std::string(reinterpret_cast<const char*>(&file.Config()), sizeof(file.Config()));
}

// The names in a directory, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support

#include "config/tag_store.hpp"

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "config/config_file.hpp"

namespace tag_store {
namespace {

namespace dos = platform::dos;

Tags tags;
std::string start_directory;
std::string file_path;
bool changed = false;

// A file that is there, as a directory entry of a plain file, or a member of an archive that is.
bool FileThere(const std::string& path) {
  uint8_t attributes = 0;
  if (dos::GetAttributes(HostPath(path), attributes).ok()) return (attributes & dos::attribute::kDirectory) == 0;
  return SplitArchivePath(path).has_value();
}

std::string ReadWhole(const std::string& path) {
  dos::Handle handle = -1;
  uint64_t size = 0;
  if (!dos::Open(path, dos::Access::kRead, handle, size).ok()) return {};
  std::string bytes(size, '\0');
  size_t done = 0;
  dos::Read(handle, bytes.data(), bytes.size(), done);
  dos::Close(handle);
  bytes.resize(done);
  return bytes;
}

dos::Status SaveChange() {
  changed = true;
  return SaveIfChanged();
}

}  // namespace

void Reset(std::string start, std::string path) {
  tags.clear();
  start_directory = std::move(start);
  file_path = std::move(path);
  changed = false;
}

const std::string& StartDirectory() { return start_directory; }

std::string DirectoryKey() {
  if (start_directory.empty()) return {};
  std::string here;
  if (!dos::GetCurrentDirectory(here).ok()) return {};
  const std::string relative =
      std::filesystem::path(here).lexically_relative(start_directory).generic_string();
  if (relative.empty() || relative == ".") return {};
  return relative + "/";
}

std::string HostPath(const std::string& path) {
  if (start_directory.empty()) return path;
  // A path out of the start directory ("../") leads to its parent even once it has been removed; the start
  // directory and the current one are both the host's own names, with no link on the way, so the ".."
  // may be taken away by the letters alone.
  const std::string joined = start_directory + (start_directory.ends_with('/') ? "" : "/") + path;
  if (!path.starts_with("../")) return joined;
  return std::filesystem::path(joined).lexically_normal().generic_string();
}

std::optional<InArchive> SplitArchivePath(const std::string& path) {
  // Only the directories on the way are looked up: the first component that is no directory ends the walk.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    uint8_t attributes = 0;
    if (!dos::GetAttributes(HostPath(path.substr(0, slash)), attributes).ok()) return std::nullopt;
    if ((attributes & dos::attribute::kDirectory) == 0) {
      return InArchive{path.substr(0, slash), path.substr(slash + 1)};
    }
  }
  return std::nullopt;
}

uint8_t SectionOf(const std::string& path) {
  const auto at = tags.find(path);
  return at == tags.end() ? 0 : at->second;
}

const Tags& All() { return tags; }

dos::Status Set(const std::string& path, uint8_t section) {
  if (section == 0) {
    if (tags.erase(path) == 0) return {};
  } else {
    const auto [at, inserted] = tags.try_emplace(path, section);
    if (!inserted && at->second == section) return {};
    at->second = section;
  }
  return SaveChange();
}

dos::Status Clear() {
  if (tags.empty()) return {};
  tags.clear();
  return SaveChange();
}

size_t Load() {
  tags.clear();
  changed = false;
  if (file_path.empty()) return 0;
  const std::string bytes = ReadWhole(file_path);
  size_t dropped = 0;
  for (size_t from = 0; from < bytes.size();) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line = std::string_view(bytes).substr(from, end - from);
    from = end + 1;
    if (line.empty()) continue;
    const bool tag = line.size() > 2 && line[0] >= '1' && line[0] <= '9' && line[1] == '\t';
    const std::string path(tag ? line.substr(2) : std::string_view());
    if (!tag || !FileThere(path)) {
      ++dropped;
      continue;
    }
    tags[path] = static_cast<uint8_t>(line[0] - '0');
  }
  if (dropped > 0) SaveChange();
  return dropped;
}

dos::Status CheckWritable() {
  if (file_path.empty()) return {};
  const dos::Status s = config_file::CheckWritableBeside(file_path);
  if (!s.ok()) file_path.clear();
  return s;
}

dos::Status SaveIfChanged() {
  if (!changed || file_path.empty()) return {};
  dos::Status s;
  if (tags.empty()) {
    uint8_t attributes = 0;
    if (dos::GetAttributes(file_path, attributes).ok()) s = dos::Erase(file_path);
  } else {
    std::string text;
    for (const auto& [path, section] : tags) {
      // A line break in a name would split its line: such a file keeps its tag for the run only.
      if (path.find('\n') != std::string::npos) continue;
      text += static_cast<char>('0' + section);
      text += '\t';
      text += path;
      text += '\n';
    }
    s = config_file::ReplaceWhole(file_path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  if (s.ok()) changed = false;
  return s;
}

}  // namespace tag_store

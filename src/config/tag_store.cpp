#include "config/tag_store.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "archive/archive.hpp"
#include "config/config_file.hpp"

namespace tag_store {
namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;

// A path as the file holds it: relative, each component a name. A NUL ends a name on the host, so a path
// holding one would name a file it does not spell.
bool Plain(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  for (size_t from = 0;;) {
    const size_t slash = path.find('/', from);
    const std::string_view part = path.substr(from, slash == std::string_view::npos ? slash : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

// What a line of the file can hold and give back as it is: a line break would split it, the reader takes a
// CR at its end away, and it drops a path longer than the longest.
bool Writable(const std::string& path) {
  return Plain(path) && path.size() <= kLongestPathBytes && path.find('\n') == std::string::npos &&
         !path.ends_with('\r');
}

// The longest line kept: the section, a tab, the path, and a CR before the line feed.
constexpr size_t kLongestLineBytes = 2 + kLongestPathBytes + 1;
constexpr size_t kPieceBytes = 64 * 1024;

// The well-formed tag lines of the file within the bounds, a CR before a line's end taken away; `rejected`
// counts the other lines that are not blank. Read a piece at a time, so that a file far past the bounds takes
// no more memory than they allow, and no more time than counting its lines.
Tags ReadTags(const std::string& path, size_t& rejected) {
  Tags parsed;
  rejected = 0;
  dos::Handle handle = -1;
  if (!dos::Open(path, dos::Access::kRead, handle).ok()) return parsed;
  std::string line;                    // the line so far, up to a byte past the longest kept
  size_t length = 0;                   // the line so far, in the file
  size_t lines = 0;                    // lines that are not blank, up to this one
  auto end_line = [&](uint64_t end) {  // `end`: the offset past the line's line feed, or the file's end
    std::string_view text(line);
    if (length <= kLongestLineBytes && text.ends_with('\r')) text.remove_suffix(1);
    if (!text.empty()) {
      ++lines;
      if (length <= kLongestLineBytes && lines <= kMostLines && end <= kMostBytes && text.size() > 2 &&
          text[0] >= '1' && text[0] <= '9' && text[1] == '\t') {
        parsed[std::string(text.substr(2))] = static_cast<uint8_t>(text[0] - '0');
      } else {
        ++rejected;
      }
    }
    line.clear();
    length = 0;
  };
  std::vector<char> piece(kPieceBytes);
  uint64_t at = 0;  // the file's offset of the piece
  for (size_t done = 0; dos::Read(handle, piece.data(), piece.size(), done).ok() && done > 0; at += done) {
    for (size_t from = 0; from < done;) {
      const void* feed = std::memchr(piece.data() + from, '\n', done - from);
      const size_t to = feed != nullptr ? size_t(static_cast<const char*>(feed) - piece.data()) : done;
      line.append(piece.data() + from, std::min(to - from, kLongestLineBytes + 1 - line.size()));
      length += to - from;
      if (feed != nullptr) end_line(at + to + 1);
      from = to + 1;
    }
  }
  end_line(at);
  dos::Close(handle);
  return parsed;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Held while a save reads the file, puts this run's changes over it and replaces it, so that two runs saving
// at once each keep the other's changes. A save takes a moment: where the start directory takes no lock, or
// another run holds it far longer (stopped in the middle), the save goes on without.
constexpr int kSaveLockWaitMs = 1000;

class SaveLock {
 public:
  explicit SaveLock(const std::string& path) {
    if (dos::OpenDirectory(DirectoryOf(path), handle_).ok()) dos::WaitLock(handle_, kSaveLockWaitMs);
  }
  ~SaveLock() {
    if (handle_ >= 0) dos::Close(handle_);
  }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

 private:
  dos::Handle handle_ = -1;
};

}  // namespace

Tags ReadFile(const std::string& path) {
  size_t rejected = 0;
  return ReadTags(path, rejected);
}

bool Above(const std::string& path) {
  const fs::path lexical(path);
  if (lexical.is_absolute()) return true;
  const fs::path normal = lexical.lexically_normal();
  return normal.begin() != normal.end() && *normal.begin() == "..";
}

bool TagStore::IsArchiveFile(const std::string& host) {
  const auto [at, inserted] = archive_files_.try_emplace(host, false);
  if (inserted) {
    // A file that cannot be judged without the reader is taken for an archive, so its members' tags stay.
    const error::Result<bool> archive = archives_.IsArchive(host);
    at->second = archive.ok() ? archive.value() : archive.error().host_errno == archive_reader::kNoReader;
  }
  return at->second;
}

// Host paths with their links resolved, checked against the start directory's. A load asks for thousands of
// files in a few directories, so each directory is resolved once.
class TagStore::Resolver {
 public:
  explicit Resolver(TagStore& store) : store_(store) {
    std::error_code error;
    const std::string& start = store.start_directory_;
    start_ = fs::canonical(start.empty() ? fs::path(".") : fs::path(start), error).string();
    if (error) start_.clear();
    if (!start_.empty() && !start_.ends_with('/')) start_ += '/';
  }

  // A host path not there is taken as far as it is: a file that has gone lies where it was.
  bool Inside(const std::string& host) {
    if (start_.empty()) return false;
    std::error_code error;
    const fs::path path(host);
    std::string real;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
      real = fs::weakly_canonical(path, error).string();
    } else {
      const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
      auto [at, inserted] = directories_.try_emplace(directory.string());
      if (inserted) at->second = fs::weakly_canonical(directory, error).string();
      real = (fs::path(at->second) / path.filename()).string();
    }
    return real.starts_with(start_);
  }

  Location Of(const std::string& path) {
    if (Above(path)) return Location::kAbove;
    const std::optional<InArchive> in_archive = store_.SplitArchivePath(path);
    return Inside(store_.HostPath(in_archive ? in_archive->archive : path)) ? Location::kInside : Location::kLinkedOut;
  }

 private:
  TagStore& store_;
  std::string start_;  // ending in "/"; empty when it cannot be resolved
  std::unordered_map<std::string, std::string> directories_;
};

// Where the file of a path that is there lies on the host: a directory entry of a plain file, or the archive
// of a member (which is there with it, as far as a load looks).
std::optional<std::string> TagStore::HostFileThere(const std::string& path) {
  const std::string host = HostPath(path);
  uint8_t attributes = 0;
  if (dos::GetAttributes(host, attributes).ok()) {
    if ((attributes & dos::attribute::kDirectory) != 0) return std::nullopt;
    return host;
  }
  const std::optional<InArchive> in_archive = SplitArchivePath(path);
  if (!in_archive) return std::nullopt;
  return HostPath(in_archive->archive);
}

error::Result<> TagStore::SaveChange() {
  changed_ = true;
  return SaveIfChanged();
}

void TagStore::Reset(std::string start, std::string path) {
  tags_.clear();
  start_directory_ = std::move(start);
  file_path_ = std::move(path);
  changed_ = false;
  unsaved_.clear();
  cleared_ = false;
  dropped_outside_ = 0;
  archive_files_.clear();
}

std::string TagStore::DirectoryKey() const {
  if (start_directory_.empty()) return {};
  std::string here;
  if (!dos::GetCurrentDirectory(here).ok()) return {};
  const std::string relative = std::filesystem::path(here).lexically_relative(start_directory_).generic_string();
  if (relative.empty() || relative == ".") return {};
  return relative + "/";
}

std::string TagStore::HostPath(const std::string& path) const {
  if (start_directory_.empty()) return path;
  // A path out of the start directory ("../") leads to its parent even once it has been removed; the start
  // directory and the current one are both the host's own names, with no link on the way, so the ".."
  // may be taken away by the letters alone.
  const std::string joined = start_directory_ + (start_directory_.ends_with('/') ? "" : "/") + path;
  if (!path.starts_with("../")) return joined;
  return std::filesystem::path(joined).lexically_normal().generic_string();
}

Location TagStore::LocationOf(const std::string& path) { return Resolver(*this).Of(path); }

std::vector<Location> TagStore::LocationsOf(const std::vector<std::string>& paths) {
  Resolver resolver(*this);
  std::vector<Location> locations;
  locations.reserve(paths.size());
  for (const std::string& path : paths) locations.push_back(resolver.Of(path));
  return locations;
}

std::optional<InArchive> TagStore::SplitArchivePath(const std::string& path) {
  // Only the directories on the way are looked up: the first component that is no directory ends the walk.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    uint8_t attributes = 0;
    const std::string host = HostPath(path.substr(0, slash));
    if (!dos::GetAttributes(host, attributes).ok()) return std::nullopt;
    if ((attributes & dos::attribute::kDirectory) == 0) {
      if (!IsArchiveFile(host)) return std::nullopt;
      return InArchive{path.substr(0, slash), path.substr(slash + 1)};
    }
  }
  return std::nullopt;
}

uint8_t TagStore::SectionOf(const std::string& path) const {
  const auto at = tags_.find(path);
  return at == tags_.end() ? 0 : at->second;
}

error::Result<> TagStore::Set(const std::string& path, uint8_t section) {
  const auto at = tags_.find(path);
  if (section == 0 ? at == tags_.end() : at != tags_.end() && at->second == section) return {};
  // The path may be the key of the tag erased below.
  unsaved_[path] = section;
  if (section == 0) {
    tags_.erase(at);
  } else {
    tags_[path] = section;
  }
  return SaveChange();
}

error::Result<> TagStore::Clear() {
  if (tags_.empty()) return {};
  tags_.clear();
  unsaved_.clear();
  cleared_ = true;
  return SaveChange();
}

size_t TagStore::Load() {
  tags_.clear();
  changed_ = false;
  unsaved_.clear();
  cleared_ = false;
  dropped_outside_ = 0;
  archive_files_.clear();
  if (file_path_.empty()) return 0;
  size_t dropped = 0;
  Resolver resolver(*this);
  for (const auto& [path, section] : ReadTags(file_path_, dropped)) {
    if (Above(path)) {
      ++dropped_outside_;
    } else if (const std::optional<std::string> host = Writable(path) ? HostFileThere(path) : std::nullopt) {
      if (resolver.Inside(*host)) {
        tags_[path] = section;
        continue;
      }
      ++dropped_outside_;
    }
    unsaved_[path] = 0;
    ++dropped;
  }
  if (dropped > 0) SaveChange();
  return dropped;
}

error::Result<> TagStore::CheckWritable() {
  if (file_path_.empty()) return {};
  const error::Result<> s = config_file::CheckWritableBeside(file_path_);
  if (!s.ok()) file_path_.clear();
  return s;
}

error::Result<> TagStore::SaveIfChanged() {
  if (!changed_ || file_path_.empty()) return {};
  const SaveLock lock(file_path_);
  size_t rejected = 0;
  Tags saved = cleared_ ? Tags{} : ReadTags(file_path_, rejected);
  std::erase_if(saved, [](const auto& line) { return !Writable(line.first); });
  Resolver resolver(*this);
  for (const auto& [path, section] : unsaved_) {
    if (section == 0 || !Writable(path) || resolver.Of(path) != Location::kInside) {
      saved.erase(path);
    } else {
      saved[path] = section;
    }
  }
  error::Result<> s;
  if (saved.empty()) {
    uint8_t attributes = 0;
    if (dos::GetAttributes(file_path_, attributes).ok()) {
      s = dos::Erase(file_path_);
    } else if (const error::Result<> there = dos::GetAttributes(DirectoryOf(file_path_), attributes); !there.ok()) {
      // No file to leave, but a start directory that has gone keeps none of this run's tags_ either.
      s = there;
    }
  } else {
    std::string text;
    for (const auto& [path, section] : saved) {
      text += static_cast<char>('0' + section);
      text += '\t';
      text += path;
      text += '\n';
    }
    s = config_file::ReplaceWhole(file_path_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  if (s.ok()) {
    changed_ = false;
    unsaved_.clear();
    cleared_ = false;
  }
  return s;
}

}  // namespace tag_store

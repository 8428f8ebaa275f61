/*
 * Turns stored member names into slash-separated paths and reads a member's opening bytes up to a
 * limit. ReadFirst gets its reader from OpenMember, then calls ReadSome into a growing buffer
 * until the data ends or the limit is reached. An error from either call is returned in place of
 * the bytes.
 */
#include "archive/archive.hpp"

#include <algorithm>
#include <utility>

namespace archive_reader {
namespace {

constexpr size_t kFirstBlockBytes = size_t{16} << 10;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDroppedFolder(std::string_view component) { return component.empty() || component == "." || component == ".."; }

}  // namespace

// As a file, "..\a//b.txt" becomes "a/b.txt"; as a folder, "a\b" becomes "a/b/", its last
// component kept among the folders.
std::string MemberPath(std::string_view stored, bool folder) {
  std::vector<std::string_view> components;
  size_t from = 0;
  // Running to size() inclusive pushes the last component too, so back() is valid even for an
  // empty name.
  for (size_t i = 0; i <= stored.size(); ++i) {
    if (i < stored.size() && !IsSeparator(stored[i])) continue;
    components.push_back(stored.substr(from, i - from));
    from = i + 1;
  }
  std::string_view name;
  if (!folder) {
    name = components.back();
    components.pop_back();
  }
  std::string path;
  for (const std::string_view component : components) {
    if (IsDroppedFolder(component)) continue;
    path += component;
    path += '/';
  }
  path += name;
  return path;
}

std::string_view MemberName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

error::Result<FirstBytes> Reader::ReadFirst(const Source& source, std::string_view path, uint64_t limit_bytes) {
  error::Result<std::unique_ptr<MemberReader>> opened = OpenMember(source, path, limit_bytes);
  if (!opened.ok()) return opened.error();
  MemberReader& reader = *opened.value();
  FirstBytes first;
  std::vector<uint8_t>& bytes = first.bytes;
  // A declared size of zero gives no estimate, so reading starts with one block.
  const uint64_t expected = reader.declared_bytes > 0 ? reader.declared_bytes : kFirstBlockBytes;
  bytes.resize(static_cast<size_t>(std::min(limit_bytes, expected)));
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= limit_bytes) {
        // Whether anything lies past the limit: one byte more is all that is asked for.
        uint8_t one = 0;
        const error::Result<size_t> more = reader.ReadSome(std::span(&one, 1));
        // Here kTooLarge means the member was cut, not that reading failed.
        if (!more.ok() && more.error().host_errno != kTooLarge) return more.error();
        first.cut = !more.ok();
        break;
      }
      // With a limit of 50000, a full 20000-byte buffer grows to 40000, then 50000.
      bytes.resize(
          static_cast<size_t>(std::min<uint64_t>(limit_bytes, std::max<uint64_t>(kFirstBlockBytes, used * 2))));
    }
    const error::Result<size_t> done = reader.ReadSome(std::span(bytes).subspan(used));
    if (!done.ok()) return done.error();
    if (done.value() == 0) break;
    used += done.value();
  }
  bytes.resize(used);
  return first;
}

}  // namespace archive_reader

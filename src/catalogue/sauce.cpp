#include "catalogue/sauce.hpp"

#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "platform/dos.hpp"

namespace sauce {
namespace {

namespace dos = platform::dos;

SauceRecord record{};
SauceComments comments{};

// The comment block starts this far before the end: the trailer, "COMNT" and the lines.
uint64_t CommentBlockDistance(uint8_t lines) { return uint64_t{lines} * kCommentLineBytes + kCommentIdBytes + kRecordBytes; }

// One read for the trailer at the end of the open file and, when it announces comment lines, one for the
// block. A block that would start before the file does is not read; the record still counts.
bool ReadOpen(dos::Handle handle, uint64_t size) {
  if (size < kRecordBytes) return false;
  size_t done = 0;
  if (!dos::ReadAt(handle, static_cast<int64_t>(size - kRecordBytes), &record, kRecordBytes, done).ok() ||
      done < kRecordBytes) {
    return false;
  }
  if (std::memcmp(record.id.data(), kId.data(), kId.size()) != 0) return false;
  const uint64_t distance = CommentBlockDistance(record.comments);
  if (record.comments != 0 && distance <= size) {
    dos::ReadAt(handle, static_cast<int64_t>(size - distance), comments.data(),
                std::min<uint64_t>(distance, kCommentBytes), done);
  }
  return true;
}

// Opens the file once; `opened` says whether it could be, `size` is then its size.
bool ReadNamed(const std::string& name, bool& opened, uint64_t& size) {
  ClearSauce();
  opened = false;
  if (name.empty()) return false;
  dos::Handle handle = -1;
  if (!dos::Open(name, dos::Access::kRead, handle, size).ok()) return false;
  opened = true;
  const bool found = ReadOpen(handle, size);
  dos::Close(handle);
  return found;
}

}  // namespace

void ClearSauce() {
  record = {};
  comments = {};
}

bool ReadSauce(const std::string& name) {
  bool opened = false;
  uint64_t size = 0;
  return ReadNamed(name, opened, size);
}

bool GetSauceInfo(const std::string& name) {
  bool opened = false;
  uint64_t size = 0;
  const bool found = ReadNamed(name, opened, size);
  if (!opened) return false;
  catalogue::FileEntry& entry = catalogue::CurrentEntry();
  entry.SetSize(static_cast<int64_t>(size));
  if (found) {
    entry.description = record.title;
    entry.author = record.author;
  }
  return true;
}

const SauceRecord& Record() { return record; }
const SauceComments& Comments() { return comments; }

}  // namespace sauce

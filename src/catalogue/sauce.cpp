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
int64_t CommentBlockDistance(uint8_t lines) {
  return int64_t{lines} * static_cast<int64_t>(kCommentLineBytes) + static_cast<int64_t>(kCommentIdBytes + kRecordBytes);
}

bool ReadOpen(dos::Handle handle) {
  int64_t at = 0;
  if (!dos::Seek(handle, -static_cast<int64_t>(kRecordBytes), dos::Origin::kEnd, at).ok()) return false;
  size_t done = 0;
  if (!dos::Read(handle, &record, kRecordBytes, done).ok() || done < kRecordBytes) return false;
  if (std::memcmp(record.id.data(), kId.data(), kId.size()) != 0) return false;
  if (record.comments != 0) {
    const int64_t distance = CommentBlockDistance(record.comments);
    if (dos::Seek(handle, -distance, dos::Origin::kEnd, at).ok()) {
      dos::Read(handle, comments.data(), std::min<size_t>(static_cast<size_t>(distance), kCommentBytes), done);
    }
  }
  return true;
}

}  // namespace

void ClearSauce() {
  record = {};
  comments = {};
}

bool ReadSauce(const std::string& name) {
  ClearSauce();
  if (name.empty()) return false;
  dos::Handle handle = -1;
  if (!dos::Open(name, dos::Access::kRead, handle).ok()) return false;
  const bool found = ReadOpen(handle);
  dos::Close(handle);
  return found;
}

void GetSauceInfo(const std::string& name) {
  ClearSauce();
  if (!ReadSauce(name)) return;
  catalogue::FileEntry& entry = catalogue::CurrentEntry();
  entry.description = record.title;
  entry.author = record.author;
}

const SauceRecord& Record() { return record; }
const SauceComments& Comments() { return comments; }

}  // namespace sauce

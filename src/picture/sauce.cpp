#include "picture/sauce.hpp"

#include <algorithm>
#include <cstring>

namespace sauce {

std::optional<SauceRecord> ReadSauceRecord(std::span<const uint8_t> tail) {
  if (tail.size() < kRecordBytes) return std::nullopt;
  const std::span<const uint8_t> trailer = tail.last(kRecordBytes);
  if (std::memcmp(trailer.data(), kId.data(), kId.size()) != 0) return std::nullopt;
  SauceRecord record;
  std::memcpy(&record, trailer.data(), kRecordBytes);
  return record;
}

std::optional<Sauce> ReadSauce(std::span<const uint8_t> tail) {
  const std::optional<SauceRecord> record = ReadSauceRecord(tail);
  if (!record) return std::nullopt;
  Sauce found;
  found.record = *record;
  const uint64_t distance = CommentBlockDistance(found.record.comments);
  if (found.record.comments != 0 && distance <= tail.size()) {
    const size_t start = tail.size() - static_cast<size_t>(distance);
    const size_t length = static_cast<size_t>(std::min<uint64_t>(distance, kCommentBytes));
    std::memcpy(found.comments.data(), tail.data() + start, length);
  }
  return found;
}

}  // namespace sauce

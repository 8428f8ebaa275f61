// The SAUCE reader on any end of a file: it finds a record exactly when the last 128 bytes begin with
// "SAUCE", then holds those bytes as they are, and takes the comment block from where the count says.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/sauce.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> tail(data, size);
  const std::optional<sauce::Sauce> found = sauce::ReadSauce(tail);
  const bool expected = size >= sauce::kRecordBytes && std::memcmp(data + size - sauce::kRecordBytes, "SAUCE", 5) == 0;
  if (found.has_value() != expected) std::abort();
  if (!found) return 0;
  if (std::memcmp(&found->record, data + size - sauce::kRecordBytes, sauce::kRecordBytes) != 0) std::abort();
  const uint64_t distance = sauce::CommentBlockDistance(found->record.comments);
  sauce::SauceComments comments{};
  if (found->record.comments != 0 && distance <= size) {
    std::memcpy(comments.data(), data + size - distance, std::min<uint64_t>(distance, comments.size()));
  }
  if (comments != found->comments) std::abort();
  return 0;
}

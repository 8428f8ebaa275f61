#pragma once
// The SAUCE reader over the last bytes of a file: the trailer, when the file has one, and its comment block.
#include <cstdint>
#include <optional>
#include <span>

#include "picture/sauce_record.hpp"

namespace sauce {

struct Sauce {
  SauceRecord record{};
  SauceComments comments{};  // the block from its start, zero where nothing of it was read
};

// `tail` is the end of a file: its last tail.size() bytes, or all of it. A record is there when the last 128
// bytes begin with "SAUCE" (in that case, version not examined). The comment block is taken when `tail` reaches
// back to its start; pass the last kLongestTail bytes (or the whole file) to have it for any count. A block
// that would start before the file does is not read, and the record still counts.
std::optional<Sauce> ReadSauce(std::span<const uint8_t> tail);
// The record alone, for readers that take nothing from the comments.
std::optional<SauceRecord> ReadSauceRecord(std::span<const uint8_t> tail);

}  // namespace sauce

#pragma once
// Pieces of one deflate stream compressed apart, so that several cores can share a picture's image data. A
// compressor that only makes whole streams (libdeflate) ends each piece with a final block somewhere inside its
// last byte; a piece is made a middle one by clearing that block's final bit and ending it on a byte with an
// empty stored block, as a flush would. Each piece starts from an empty window, which costs little in pieces of
// a few hundred kilobytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace deflate_pieces {

// Room that MakeMiddle may add after a piece's bytes.
inline constexpr size_t kMiddleTailBytes = 5;

// Where a raw deflate stream's last block begins (its final bit) and where the stream ends, counted in bits
// from the first byte's lowest; nothing when the bytes are not a whole stream.
struct FinalBlock {
  size_t start_bit = 0;
  size_t end_bit = 0;
};
std::optional<FinalBlock> FindFinalBlock(std::span<const uint8_t> stream);

// Turns the whole raw stream in stream[0, size) into a middle piece in place; `stream` has kMiddleTailBytes of
// room after `size`. The new size, or nothing when the bytes are not a whole stream.
std::optional<size_t> MakeMiddle(uint8_t* stream, size_t size);

// The Adler-32 of two pieces joined, from each one's own and the second's length.
uint32_t CombineAdler32(uint32_t first, uint32_t second, size_t second_length);

}  // namespace deflate_pieces

/*
 * Walks a raw deflate stream block by block, decoding its symbols but producing no output, to
 * learn at which bits the last block starts and ends. MakeMiddle uses those two positions to edit
 * the stream in place so that more deflate data can follow it on a byte boundary. Reading past the
 * input only moves the bit position on, and the walk gives up once it sees the overrun.
 * CombineAdler32 stands apart and joins two checksums by arithmetic alone.
 */
#include "raster/deflate_pieces.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace deflate_pieces {

namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kFastBits = 10;  // codes this short are found by one look-up; longer ones bit by bit
constexpr size_t kLitLenSymbols = 288;
constexpr size_t kDistanceSymbols = 30;
constexpr std::array<uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> kDistanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The stream's bits, lowest first; reading past the end gives zeros and is caught by the callers' checks.
struct Bits {
  std::span<const uint8_t> bytes;
  size_t at = 0;

  bool Overrun() const { return at > bytes.size() * 8; }
  uint32_t Peek(int count) const {
    const size_t byte = at / 8;
    uint64_t word = 0;
    if (byte + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + byte, sizeof word);
    } else {
      for (size_t i = byte; i < bytes.size(); ++i) word |= uint64_t{bytes[i]} << (8 * (i - byte));
    }
    return static_cast<uint32_t>(word >> (at % 8)) & ((1u << count) - 1);
  }
  uint32_t Take(int count) {
    const uint32_t value = Peek(count);
    at += static_cast<size_t>(count);
    return value;
  }
};

// A canonical Huffman code read back from its lengths.
struct Code {
  std::array<uint16_t, kMaxCodeBits + 1> count{};
  std::array<uint16_t, kLitLenSymbols> symbols{};  // by length, then by symbol
  std::array<uint16_t, 1 << kFastBits> fast{};     // symbol << 4 | length for the short codes, else 0

  // Over-subscribed lengths are refused, while incomplete ones are accepted and leave bit patterns
  // for which Decode returns -1. One Code is rebuilt for block after block, so the counts and the
  // fast table are cleared first; old symbols beyond the new counts are not reached.
  bool Build(std::span<const uint8_t> lengths) {
    count.fill(0);
    fast.fill(0);
    for (uint8_t length : lengths) ++count[length];
    count[0] = 0;
    int left = 1;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      // The codes still free at this length: lengths 1, 1, 1 give 2 - 3 = -1 and fail, while 1, 2,
      // 2 end at 0.
      left = left * 2 - count[length];
      if (left < 0) return false;
    }
    std::array<uint16_t, kMaxCodeBits + 2> offset{};
    for (int length = 1; length <= kMaxCodeBits; ++length) offset[length + 1] = offset[length] + count[length];
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    uint32_t code = 0;
    size_t index = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length, code <<= 1) {
      for (int n = 0; n < count[length]; ++n, ++code, ++index) {
        if (length > kFastBits) continue;
        uint32_t reversed = 0;
        // A code's first bit is its highest, but Peek puts the first bit lowest, so the code is
        // turned round: 110 becomes 011, and slots 3, 11, 19 and so on hold it, whatever bits
        // follow.
        for (int bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
        for (uint32_t slot = reversed; slot < fast.size(); slot += 1u << length) {
          fast[slot] = static_cast<uint16_t>(symbols[index] << 4 | length);
        }
      }
    }
    return true;
  }

  // The next symbol, or -1 for bits that no code starts with.
  int Decode(Bits& bits) const {
    const uint32_t ahead = bits.Peek(kMaxCodeBits);
    if (const uint16_t entry = fast[ahead & ((1u << kFastBits) - 1)]; entry != 0) {
      bits.at += entry & 15u;
      return entry >> 4;
    }
    // The arithmetic on a small code with lengths 1, 2, 2 and the bits 1, 1: at length 1, code 1
    // is past the single code, so first becomes 2 and index 1; at length 2, code 3 is in range and
    // picks symbols[1 + 3 - 2], the third.
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      code |= static_cast<int>((ahead >> (length - 1)) & 1u);
      if (code - count[length] < first) {
        bits.at += static_cast<size_t>(length);
        return symbols[static_cast<size_t>(index + code - first)];
      }
      index += count[length];
      first = (first + count[length]) << 1;
      code <<= 1;
    }
    return -1;
  }
};

bool ReadDynamicCodes(Bits& bits, Code& literals, Code& distances) {
  const size_t literal_count = bits.Take(5) + 257;
  const size_t distance_count = bits.Take(5) + 1;
  const size_t length_count = bits.Take(4) + 4;
  std::array<uint8_t, 19> code_lengths{};
  for (size_t i = 0; i < length_count; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.Take(3));
  Code lengths_code;
  if (!lengths_code.Build(code_lengths)) return false;
  // The two counts can reach 288 and 32, which exactly fill these 320 places.
  std::array<uint8_t, kLitLenSymbols + kDistanceSymbols + 2> lengths{};
  const size_t total = literal_count + distance_count;
  // Both sets of lengths form one sequence, so a repeat may run from the literals into the
  // distances.
  for (size_t i = 0; i < total;) {
    const int symbol = lengths_code.Decode(bits);
    if (symbol < 0 || bits.Overrun()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    size_t times = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      repeated = lengths[i - 1];
      times = 3 + bits.Take(2);
    } else {
      times = symbol == 17 ? 3 + bits.Take(3) : 11 + bits.Take(7);
    }
    if (i + times > total) return false;
    std::fill_n(lengths.begin() + static_cast<ptrdiff_t>(i), times, repeated);
    i += times;
  }
  // Without a code for symbol 256 the block could not end.
  if (lengths[256] == 0) return false;
  return literals.Build(std::span(lengths).first(literal_count)) &&
         distances.Build(std::span(lengths).subspan(literal_count, distance_count));
}

// Walks one block's symbols up to its end without making its bytes.
bool SkipSymbols(Bits& bits, const Code& literals, const Code& distances) {
  for (;;) {
    const int symbol = literals.Decode(bits);
    if (symbol < 0 || bits.Overrun()) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    const auto length_symbol = static_cast<size_t>(symbol - 257);
    if (length_symbol >= kLengthExtraBits.size()) return false;
    // The format fixes the order: length extra bits, distance code, distance extra bits. An
    // overrun here is noticed after the next literal is decoded.
    bits.at += kLengthExtraBits[length_symbol];
    const int distance = distances.Decode(bits);
    if (distance < 0 || static_cast<size_t>(distance) >= kDistanceSymbols) return false;
    bits.at += kDistanceExtraBits[static_cast<size_t>(distance)];
  }
}

}  // namespace

std::optional<FinalBlock> FindFinalBlock(std::span<const uint8_t> stream) {
  Bits bits{stream};
  Code literals, distances;
  for (;;) {
    const size_t start = bits.at;
    const bool last = bits.Take(1) != 0;
    const uint32_t type = bits.Take(2);
    if (type == 0) {
      const size_t byte = (bits.at + 7) / 8;
      if (byte + 4 > stream.size()) return std::nullopt;
      const unsigned length = stream[byte] | stream[byte + 1] << 8;
      const unsigned check = stream[byte + 2] | stream[byte + 3] << 8;
      if ((length ^ 0xFFFFu) != check) return std::nullopt;
      bits.at = (byte + 4 + length) * 8;
    } else if (type == 1) {
      std::array<uint8_t, kLitLenSymbols> fixed{};
      std::fill_n(fixed.begin(), 144, 8);
      std::fill_n(fixed.begin() + 144, 112, 9);
      std::fill_n(fixed.begin() + 256, 24, 7);
      std::fill_n(fixed.begin() + 280, 8, 8);
      std::array<uint8_t, kDistanceSymbols> fixed_distances{};
      fixed_distances.fill(5);
      literals.Build(fixed);
      distances.Build(fixed_distances);
      if (!SkipSymbols(bits, literals, distances)) return std::nullopt;
    } else if (type == 2) {
      if (!ReadDynamicCodes(bits, literals, distances) || !SkipSymbols(bits, literals, distances)) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    if (bits.Overrun()) return std::nullopt;
    if (last) return FinalBlock{start, bits.at};
  }
}

std::optional<size_t> MakeMiddle(uint8_t* stream, size_t size) {
  const std::optional<FinalBlock> final_block = FindFinalBlock({stream, size});
  if (!final_block) return std::nullopt;
  stream[final_block->start_bit / 8] &= static_cast<uint8_t>(~(1u << (final_block->start_bit % 8)));
  // An empty stored block after the last: three zero header bits, zeros up to the byte, its length and the
  // length's complement.
  size_t end_bit = final_block->end_bit;
  size_t end = (end_bit + 7) / 8;
  // The bits above the stream's end become the new block's header, so they must be zero.
  if (end_bit % 8 != 0) stream[end - 1] &= static_cast<uint8_t>((1u << (end_bit % 8)) - 1);
  // The three header bits fit in the last byte when one to five of its bits are used. Ending at
  // bit 85 uses five, so 11 bytes grow to 15; ending at bit 86 uses six, so a zero byte is added
  // and the size becomes 16.
  if (end_bit % 8 == 0 || end_bit % 8 > 5) stream[end++] = 0;
  constexpr uint8_t kEmptyStored[] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(stream + end, kEmptyStored, sizeof kEmptyStored);
  return end + sizeof kEmptyStored;
}

uint32_t CombineAdler32(uint32_t first, uint32_t second, size_t second_length) {
  constexpr uint64_t kBase = 65521;
  const uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
  // Both checksums start from 1, so one of the two ones is taken off; adding kBase first keeps the
  // sum from going below zero.
  const uint64_t a = (a1 + a2 + kBase - 1) % kBase;
  // Each byte of the second piece adds the first's a, less its starting 1, to b. For "a" and "b",
  // with a and b of 98 and 98, then 99 and 99, the result is a = 196 and b = 98 + 99 + 1 * 97 =
  // 294.
  const uint64_t b = (b1 + b2 + (second_length % kBase) * ((a1 + kBase - 1) % kBase)) % kBase;
  return static_cast<uint32_t>(b << 16 | a);
}

}  // namespace deflate_pieces

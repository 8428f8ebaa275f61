/*
 * Checks that separately compressed deflate streams can be joined into one. Joined compresses each
 * piece with libdeflate and passes all but the last through MakeMiddle; Inflate then has zlib
 * decode the result as a single stream, so a second implementation judges it. The other tests
 * cover the refusal of malformed streams and the joining of Adler-32 checksums.
 */
#include "raster/deflate_pieces.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What zlib's inflate makes of a raw deflate stream, or nothing unless it is one whole stream and no more.
std::optional<Bytes> Inflate(const Bytes& stream, size_t expected_size) {
  z_stream z{};
  // Negative window bits mean raw deflate, without a zlib header or checksum; 15 allows the full
  // 32 KiB window.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  // One byte to spare, so a stream that decodes to too much does not pass as the expected size.
  Bytes out(expected_size + 1);
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  // Input left over after the final block means that a piece before the last still ended the
  // stream.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// Each piece compressed on its own by libdeflate, all but the last made middle pieces, joined.
Bytes Joined(const Bytes& data, const std::vector<size_t>& cuts, int level) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  Bytes joined;
  // `cuts` holds boundaries: n + 1 of them make n pieces, and two equal neighbours make an empty
  // piece.
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const size_t length = cuts[i + 1] - cuts[i];
    // MakeMiddle works in place and may lengthen the piece, so the buffer has room for its tail,
    // which the compressor is not told about.
    Bytes piece(libdeflate_deflate_compress_bound(compressor.get(), length) + deflate_pieces::kMiddleTailBytes);
    size_t size = libdeflate_deflate_compress(compressor.get(), data.data() + cuts[i], length, piece.data(),
                                              piece.size() - deflate_pieces::kMiddleTailBytes);
    EXPECT_GT(size, 0u);
    // False for the last piece, which keeps its final block and so ends the joined stream.
    if (i + 2 < cuts.size()) {
      const std::optional<size_t> middle = deflate_pieces::MakeMiddle(piece.data(), size);
      EXPECT_TRUE(middle.has_value()) << "piece " << i;
      size = middle.value_or(0);
    }
    joined.insert(joined.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(size));
  }
  return joined;
}

// Noise (stored blocks), a few distinct bytes (fixed or small dynamic codes), and text-picture-like runs
// (long matches, many blocks), cut so that pieces end at every bit of a byte and some are empty.
TEST(DeflatePieces, JoinedPiecesInflateToTheWholeAtEveryLevel) {
  std::mt19937 random(5);
  const struct {
    const char* what;
    size_t size;
    int kind;
  } inputs[] = {{"noise", 70'000, 0}, {"four values", 200'000, 1}, {"runs", 900'000, 2}, {"one byte", 1, 1}};
  for (const auto& input : inputs) {
    Bytes data(input.size);
    for (size_t i = 0; i < data.size(); ++i) {
      // The third kind divides by 3 to 10, changing every 40 bytes, which gives runs of varying
      // length over seven values.
      data[i] = input.kind == 0   ? static_cast<uint8_t>(random())
                : input.kind == 1 ? static_cast<uint8_t>(random() % 4 * 17)
                                  : static_cast<uint8_t>((i / (3 + i % 320 / 40)) % 7 * 0x11);
    }
    for (int level = 0; level <= 12; ++level) {
      for (size_t pieces : {size_t{1}, size_t{2}, size_t{5}}) {
        SCOPED_TRACE(std::string(input.what) + ", level " + std::to_string(level) + ", " + std::to_string(pieces));
        std::vector<size_t> cuts = {0};
        // With five pieces the second cut repeats the first, so the second piece is empty. For the
        // one-byte input every piece but the last is empty.
        for (size_t i = 1; i < pieces; ++i) cuts.push_back(i == 2 ? cuts.back() : data.size() * i / pieces);
        cuts.push_back(data.size());
        EXPECT_EQ(Inflate(Joined(data, cuts, level), data.size()), data);
      }
    }
  }
}

TEST(DeflatePieces, BytesThatAreNoWholeStreamAreRefused) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(6), libdeflate_free_compressor);
  const std::string text = "a text, a text, a text that repeats itself, a text";
  Bytes whole(256);
  whole.resize(libdeflate_deflate_compress(compressor.get(), text.data(), text.size(), whole.data(), whole.size()));
  ASSERT_TRUE(deflate_pieces::FindFinalBlock(whole).has_value());
  EXPECT_FALSE(deflate_pieces::FindFinalBlock(std::span(whole).first(whole.size() / 2)).has_value());
  EXPECT_FALSE(deflate_pieces::FindFinalBlock(Bytes{}).has_value());
  // 0x07 sets the final bit and both type bits.
  EXPECT_FALSE(deflate_pieces::FindFinalBlock(Bytes{0x07}).has_value()) << "block type 3";
  // A final stored block of length 5 whose check field is 0, where it has to be the complement,
  // 0xFFFA.
  EXPECT_FALSE(deflate_pieces::FindFinalBlock(Bytes{0x01, 0x05, 0x00, 0x00, 0x00}).has_value()) << "stored length";
}

TEST(DeflatePieces, AdlerOfPiecesCombinesToTheWholes) {
  Bytes data(300'000);
  std::mt19937 random(9);
  // Bytes of at least 0xF0 make the sums pass the Adler modulus quickly.
  for (auto& b : data) b = static_cast<uint8_t>(random() | 0xF0);
  // 65,521 is that modulus, so the length of the first piece is a multiple of it; 0 and the full
  // size leave one piece empty.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{65'521}, size_t{200'000}, data.size()}) {
    SCOPED_TRACE(cut);
    const uLong first = adler32(1, data.data(), static_cast<uInt>(cut));
    const uLong second = adler32(1, data.data() + cut, static_cast<uInt>(data.size() - cut));
    // Both sums start from 1 as if alone, so the combination needs the second piece's length to
    // undo that.
    EXPECT_EQ(
        deflate_pieces::CombineAdler32(static_cast<uint32_t>(first), static_cast<uint32_t>(second), data.size() - cut),
        adler32(1, data.data(), static_cast<uInt>(data.size())));
  }
}

}  // namespace

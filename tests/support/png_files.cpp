/*
 * Takes PNG files apart for tests in two independent ways. ImageData walks the chunks by hand and
 * yields the compressed stream, which SizeAtZlibsDefaultLevel inflates and packs again to give a
 * size to compare with. ReadPng instead runs the file through libpng, with Decode containing the
 * library's error jumps, and turns the rows into 0xRRGGBB pixels.
 */
#include "support/png_files.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>

namespace test_support {

std::string ImageData(const std::string& file) {
  std::string data;
  // A chunk is framed by a 4-byte length, a 4-byte type and a 4-byte checksum, 12 in all.
  constexpr size_t kSignature = 8, kFraming = 12;
  for (size_t at = kSignature; at + kFraming <= file.size();) {
    uint32_t length = 0;
    // The length is big-endian; the cast keeps bytes above 0x7F from being sign-extended.
    for (size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(file[at + i]);
    if (file.compare(at + 4, 4, "IDAT") == 0) data += file.substr(at + 8, length);
    // A chunk at 8 with 10 bytes of data has them at 16 to 25, and the next chunk starts at 30.
    at += kFraming + length;
  }
  return data;
}

size_t SizeAtZlibsDefaultLevel(const std::string& image_data) {
  std::string rows;
  z_stream in{};
  if (inflateInit(&in) != Z_OK) return 0;
  in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(image_data.data()));
  in.avail_in = static_cast<uInt>(image_data.size());
  int result = Z_OK;
  // When input runs out before the stream's end, inflate makes no progress and returns an error,
  // so the loop stops and a cut-off stream yields 0, not a partial size.
  while (result == Z_OK) {
    char piece[1 << 16];
    in.next_out = reinterpret_cast<Bytef*>(piece);
    in.avail_out = sizeof piece;
    result = inflate(&in, Z_NO_FLUSH);
    rows.append(piece, sizeof piece - in.avail_out);
  }
  inflateEnd(&in);
  if (result != Z_STREAM_END) return 0;
  // The worst-case size serves as the buffer's capacity; compress2 then overwrites it with the
  // real one.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    return 0;
  }
  return size;
}

namespace {

// Everything that outlives a longjmp lives in `out`, so no destructor is skipped.
bool Decode(png_structp png, png_infop info, PngImage& out) {
  // A libpng error in the calls below jumps back here with a nonzero value.
  if (setjmp(png_jmpbuf(png))) return false;
  // A bad checksum on any chunk is an error, not only on the critical ones.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_get_IHDR(png, info, &width, &height, &out.bit_depth, &out.color_type, nullptr, nullptr, nullptr);
  out.width = width;
  out.height = height;
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < count; ++i) out.palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
  }
  const bool indexed = out.color_type == PNG_COLOR_TYPE_PALETTE;
  // Indexes of 1, 2 or 4 bits are spread to one a byte. Other kinds become 8-bit RGB without
  // alpha, the three bytes a pixel that ReadPng counts on.
  if (indexed) {
    png_set_packing(png);
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  // This has to follow the transformations and precede png_get_rowbytes, or the rows would be
  // sized for the stored format.
  png_read_update_info(png, info);
  out.rows.assign(height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : out.rows) png_read_row(png, row.data(), nullptr);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

PngImage ReadPng(const std::string& path) {
  PngImage out;
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  bool ok = Decode(png, info, out);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  EXPECT_TRUE(ok) << path;
  const bool indexed = out.color_type == PNG_COLOR_TYPE_PALETTE;
  out.rgb.reserve(size_t(out.width) * out.height);
  for (auto& row : out.rows) {
    // `ok` stops the work after the first bad index, so a broken picture is reported once.
    for (size_t x = 0; ok && x < out.width; ++x) {
      if (!indexed) {
        out.rgb.push_back(uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2]);
      } else if (row[x] < out.palette.size()) {
        const PngColour c = out.palette[row[x]];
        out.rgb.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
      } else {
        ADD_FAILURE() << path << ": index " << int{row[x]} << " past the palette's " << out.palette.size();
        ok = false;
      }
    }
    row.resize(out.width);
  }
  if (!ok) return PngImage{};
  if (!indexed) out.rows.clear();
  return out;
}

}  // namespace test_support

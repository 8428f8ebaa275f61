/*
 * Builds each graphics command by appending to a string: the start sequence, comma-separated keys,
 * then for some a semicolon and a base64 payload, and the end sequence. Both kinds of upload share
 * one set of image keys and differ in the medium and in what the payload holds, pixels or a path.
 * Placements and deletions refer to an uploaded image by its id and carry no payload.
 */
#include "display/kitty_graphics.hpp"

#include <algorithm>
#include <array>

namespace display::kitty {
namespace {

constexpr std::string_view kStart = "\x1b_G";
constexpr std::string_view kEnd = "\x1b\\";

// The buffer must already end in kStart or an earlier key: a trailing G means that no key has been
// written yet, so no comma is due. A value ending in G would be mistaken for that start.
void AppendKey(std::string& out, char key, int64_t value) {
  if (out.back() != 'G') out += ',';
  out += key;
  out += '=';
  out += std::to_string(value);
}

// Callers spell numbers as int64_t{...} because a plain int converts equally well to either
// overload, and the call would be ambiguous.
void AppendKey(std::string& out, char key, char value) {
  if (out.back() != 'G') out += ',';
  out += key;
  out += '=';
  out += value;
}

// Leaves the command open, without its semicolon, so that AppendUpload can still add the m key.
void AppendImageKeys(std::string& out, const Upload& image, char medium) {
  out += kStart;
  AppendKey(out, 'a', 't');
  AppendKey(out, 't', medium);
  AppendKey(out, 'f', int64_t{24});
  AppendKey(out, 'i', int64_t{image.id});
  AppendKey(out, 's', int64_t{image.width});
  AppendKey(out, 'v', int64_t{image.height});
  if (image.compressed) AppendKey(out, 'o', 'z');
  AppendKey(out, 'q', int64_t{2});
}

}  // namespace

void AppendBase64(std::string& out, std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (const int shift : {18, 12, 6, 0}) out += kAlphabet[v >> shift & 0x3F];
  }
  const size_t left = bytes.size() - i;
  if (left == 0) return;
  // One or two bytes remain, padded with zero bits. The two bytes 0x4D 0x61 give TWE=, while a
  // single byte gives two characters and two equals signs.
  const uint32_t v = uint32_t{bytes[i]} << 16 | (left == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
  out += kAlphabet[v >> 18 & 0x3F];
  out += kAlphabet[v >> 12 & 0x3F];
  out += left == 2 ? kAlphabet[v >> 6 & 0x3F] : '=';
  out += '=';
}

void AppendUpload(std::string& out, const Upload& image, std::span<const uint8_t> payload) {
  // Whole groups of three bytes per chunk, so that only the last chunk is padded.
  constexpr size_t kRawChunk = kChunkBytes / 4 * 3;
  size_t done = 0;
  // The body runs at least once, so an empty payload still sends the image keys. A payload of 7000
  // bytes goes as 3072, 3072 and 856, with m=1, m=1 and m=0.
  do {
    const size_t n = std::min(kRawChunk, payload.size() - done);
    const bool more = done + n < payload.size();
    if (done == 0) {
      AppendImageKeys(out, image, 'd');
    } else {
      out += kStart;
    }
    // An image that fits in one chunk needs no m key; later chunks carry nothing else.
    if (more || done != 0) AppendKey(out, 'm', int64_t{more ? 1 : 0});
    out += ';';
    AppendBase64(out, payload.subspan(done, n));
    out += kEnd;
    done += n;
  } while (done < payload.size());
}

void AppendFileUpload(std::string& out, const Upload& image, std::string_view path) {
  AppendImageKeys(out, image, 't');
  out += ';';
  AppendBase64(out, {reinterpret_cast<const uint8_t*>(path.data()), path.size()});
  out += kEnd;
}

void AppendPlacement(std::string& out, const Placement& p) {
  out += kStart;
  AppendKey(out, 'a', 'p');
  AppendKey(out, 'i', int64_t{p.id});
  if (p.placement != 0) AppendKey(out, 'p', int64_t{p.placement});
  const std::array<std::pair<char, int>, 9> optional = {{{'x', p.source_x},
                                                         {'y', p.source_y},
                                                         {'w', p.source_width},
                                                         {'h', p.source_height},
                                                         {'X', p.offset_x},
                                                         {'Y', p.offset_y},
                                                         {'c', p.columns},
                                                         {'r', p.rows},
                                                         {'z', p.z}}};
  // Zero is the default for these keys, so leaving them out changes nothing and keeps the command
  // short.
  for (const auto& [key, value] : optional) {
    if (value != 0) AppendKey(out, key, int64_t{value});
  }
  AppendKey(out, 'C', int64_t{1});
  AppendKey(out, 'q', int64_t{2});
  out += kEnd;
}

void AppendDeletePlacement(std::string& out, uint32_t id, uint32_t placement) {
  out += kStart;
  AppendKey(out, 'a', 'd');
  AppendKey(out, 'd', 'i');
  AppendKey(out, 'i', int64_t{id});
  AppendKey(out, 'p', int64_t{placement});
  AppendKey(out, 'q', int64_t{2});
  out += kEnd;
}

void AppendDeleteImage(std::string& out, uint32_t id) {
  out += kStart;
  AppendKey(out, 'a', 'd');
  AppendKey(out, 'd', 'I');
  AppendKey(out, 'i', int64_t{id});
  AppendKey(out, 'q', int64_t{2});
  out += kEnd;
}

std::string Query(uint32_t id) {
  std::string out(kStart);
  AppendKey(out, 'i', int64_t{id});
  // AAAA is three zero bytes in base64, the one 24-bit pixel that s=1 and v=1 announce. No q key
  // is given, because the answer is wanted.
  out += ",s=1,v=1,a=q,t=d,f=24;AAAA";
  out += kEnd;
  return out;
}

std::string FileQuery(uint32_t id, std::string_view file_path) {
  std::string out(kStart);
  AppendKey(out, 'i', int64_t{id});
  out += ",s=1,v=1,a=q,t=t,f=24;";
  AppendBase64(out, {reinterpret_cast<const uint8_t*>(file_path.data()), file_path.size()});
  out += kEnd;
  return out;
}

}  // namespace display::kitty

#pragma once
// The kitty graphics protocol's commands as bytes: APC G control data ; base64 payload ST. No I/O. Every command
// but the query asks for no reply (q=2), so nothing the terminal says lands among the keys or, later, the shell.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace display::kitty {

// Payload bytes per command once base64-encoded: the protocol's limit for one chunk.
inline constexpr size_t kChunkBytes = 4096;

// The image id the start-up query asks about, and the one it asks whether a file can be read by.
inline constexpr uint32_t kQueryId = 31;
inline constexpr uint32_t kFileQueryId = 32;

void AppendBase64(std::string& out, std::span<const uint8_t> bytes);

// 24-bit RGB pixels, as they come or zlib-compressed (o=z).
struct Upload {
  uint32_t id = 0;
  int width = 0;
  int height = 0;
  bool compressed = false;
};
// Transmits `payload` directly (t=d), cut into chunks of kChunkBytes base64 bytes: m=1 on every one but the
// last, the keys on the first only.
void AppendUpload(std::string& out, const Upload& image, std::span<const uint8_t> payload);
// Transmits a temporary file the terminal reads and then deletes (t=t); the path is the payload.
void AppendFileUpload(std::string& out, const Upload& image, std::string_view path);

// A placement of a stored image at the cursor, which stays where it is (C=1). A placement of an image with an
// id it already has is moved there. The source rectangle is in image pixels (0 width or height: the rest of
// the image); the offsets are in pixels within the cursor's cell. With `columns` and `rows` the image is scaled
// to fill that many cells; without, it shows at its own size.
struct Placement {
  uint32_t id = 0;
  uint32_t placement = 0;
  int source_x = 0;
  int source_y = 0;
  int source_width = 0;
  int source_height = 0;
  int offset_x = 0;
  int offset_y = 0;
  int columns = 0;
  int rows = 0;
  int z = 0;
};
void AppendPlacement(std::string& out, const Placement& placement);

// One placement taken away, the image kept for the next.
void AppendDeletePlacement(std::string& out, uint32_t id, uint32_t placement);
// The image and every placement of it, its memory freed.
void AppendDeleteImage(std::string& out, uint32_t id);

// Asks whether the terminal would take a 1x1 image sent directly, or from the temporary file `file_path`
// (which it then deletes). The answer comes as APC G i=<id>;OK ST, or an error, before the reply to any
// query sent after it.
std::string Query(uint32_t id);
std::string FileQuery(uint32_t id, std::string_view file_path);

}  // namespace display::kitty

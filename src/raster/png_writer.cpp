#include "raster/png_writer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <png.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace png {

struct WriterState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;
  bool owns_fd = false;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows_written = 0;
  int bit_depth = 8;
  bool truecolour = false;
  size_t palette_size = 0;
  size_t row_bytes = 0;               // a row as stored, without its filter byte
  isal_zstream stream{};              // the image data's zlib stream, which becomes the IDAT chunks
  std::vector<uint8_t> level_buffer;  // the compressor's working memory
  std::vector<uint8_t> rows;          // framed rows waiting for the compressor
  std::vector<uint8_t> compressed;    // one IDAT chunk's bytes
  Status failure;                     // the first failure; every later call returns it
  bool finished = false;

  ~WriterState() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    if (owns_fd && fd >= 0) close(fd);
  }
};

namespace {

// The compressor takes rows this many bytes at a time, and an IDAT chunk holds at most as many.
constexpr size_t kRowsBytes = 256 << 10;
constexpr size_t kChunkBytes = 256 << 10;
constexpr png_byte kIdat[5] = "IDAT";
constexpr png_byte kIend[5] = "IEND";

Status SystemError(const std::string& operation, const std::string& name, int error_number) {
  return {error_number, operation + " " + name + ": " + strerror(error_number)};
}

Status Misuse(const std::string& name, const std::string& what) { return {EINVAL, "write " + name + ": " + what}; }

// libpng reports through these callbacks; an error must not return to it, so it jumps back to the guarded call.
void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriterState*>(png_get_error_ptr(png));
  if (state->failure.ok()) state->failure = {EIO, "write " + state->name + ": " + message};
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<WriterState*>(png_get_io_ptr(png));
  while (length > 0) {
    ssize_t written = write(state->fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      state->failure = SystemError("write", state->name, errno);
      png_error(png, "write failed");
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void OnFlush(png_structp) {}

// Each guarded step holds no object with a destructor between setjmp and the libpng call, so a jump skips nothing.
bool WriteHeader(WriterState& state, const Header& header) {
  png_color entries[PNG_MAX_PALETTE_LENGTH];
  for (size_t i = 0; i < header.palette.size(); ++i) {
    entries[i] = {header.palette[i].r, header.palette[i].g, header.palette[i].b};
  }
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_set_write_fn(state.png, &state, OnWrite, OnFlush);
  png_set_IHDR(state.png, state.info, header.width, header.height, header.bit_depth,
               header.truecolour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!header.truecolour) png_set_PLTE(state.png, state.info, entries, static_cast<int>(header.palette.size()));
  png_write_info(state.png, state.info);
  return true;
}

bool WriteChunk(WriterState& state, const png_byte* chunk_name, const uint8_t* data, size_t length) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_write_chunk(state.png, chunk_name, data, length);
  return true;
}

// libpng compresses with zlib, whose fastest level still spends most of a tall picture's time; the image data
// goes through ISA-L's deflate instead, and libpng writes the chunks around it. Level 1: on text pictures it
// packs between zlib's levels 1 and 2 at five times the speed of zlib's level 1, where ISA-L's level 3 takes
// five times as long again for 4% less. (zlib's Z_RLE and Huffman-only strategies are slower still here: they
// leave many more symbols to code.)
void StartCompressor(WriterState& state) {
  isal_deflate_init(&state.stream);
  state.level_buffer.resize(ISAL_DEF_LVL1_DEFAULT);
  state.stream.level = 1;
  state.stream.level_buf = state.level_buffer.data();
  state.stream.level_buf_size = static_cast<uint32_t>(state.level_buffer.size());
  state.stream.gzip_flag = IGZIP_ZLIB;
  state.rows.reserve(kRowsBytes + kRowFilterBytes + state.row_bytes);
  state.compressed.resize(kChunkBytes);
}

// The waiting rows into the stream, and what comes out of it as IDAT chunks; `last` ends the stream.
bool Compress(WriterState& state, bool last) {
  isal_zstream& z = state.stream;
  z.next_in = state.rows.data();
  z.avail_in = static_cast<uint32_t>(state.rows.size());
  z.end_of_stream = last ? 1 : 0;
  do {
    z.next_out = state.compressed.data();
    z.avail_out = static_cast<uint32_t>(state.compressed.size());
    if (isal_deflate(&z) != COMP_OK) {
      state.failure = {EIO, "write " + state.name + ": the compressor failed"};
      return false;
    }
    const size_t produced = state.compressed.size() - z.avail_out;
    if (produced > 0 && !WriteChunk(state, kIdat, state.compressed.data(), produced)) return false;
  } while (z.avail_in > 0 || z.avail_out == 0 || (last && z.internal_state.state != ZSTATE_END));
  state.rows.clear();
  return true;
}

Status CheckHeader(const std::string& name, const Header& header) {
  if (header.width == 0 || header.height == 0) return Misuse(name, "empty picture");
  if (header.width > PNG_UINT_31_MAX || header.height > PNG_UINT_31_MAX) return Misuse(name, "picture too large");
  if (header.bit_depth != 8 && header.bit_depth != 4) return Misuse(name, "bit depth must be 8 or 4");
  if (header.truecolour) return header.bit_depth == 8 ? Status{} : Misuse(name, "truecolour takes bit depth 8");
  size_t most = header.bit_depth == 8 ? 256 : 16;
  if (header.palette.empty() || header.palette.size() > most) return Misuse(name, "palette size out of range");
  return {};
}

}  // namespace

Writer::Writer() = default;
Writer::~Writer() = default;

Status Writer::Open(const std::string& path, const Header& header) {
  state_.reset();
  if (Status bad = CheckHeader(path, header); !bad.ok()) return bad;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SystemError("create", path, errno);
  Status status = Open(fd, path, header);
  state_->owns_fd = true;
  return status;
}

Status Writer::Open(int fd, const std::string& name, const Header& header) {
  state_ = std::make_unique<WriterState>();
  state_->fd = fd;
  state_->name = name;
  if (Status bad = CheckHeader(name, header); !bad.ok()) return state_->failure = bad;
  state_->width = header.width;
  state_->height = header.height;
  state_->bit_depth = header.bit_depth;
  state_->truecolour = header.truecolour;
  state_->palette_size = header.palette.size();
  state_->row_bytes = header.truecolour       ? size_t{header.width} * 3
                      : header.bit_depth == 4 ? (header.width + 1) / 2
                                              : header.width;
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_.get(), OnError, OnWarning);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr) return state_->failure = SystemError("write", name, ENOMEM);
  // libpng refuses images over a million rows unless told otherwise; a tall picture's scan lines are many more.
  png_set_user_limits(state_->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  if (WriteHeader(*state_, header)) StartCompressor(*state_);
  return state_->failure;
}

Status Writer::WriteRow(std::span<const uint8_t> indices) {
  if (!state_) return Misuse("PNG", "not open");
  WriterState& state = *state_;
  if (!state.failure.ok()) return state.failure;
  if (state.rows_written == state.height) return state.failure = Misuse(state.name, "more rows than the height");
  const size_t pixel_bytes = state.truecolour ? 3 : 1;
  if (indices.size() != size_t{state.width} * pixel_bytes) {
    return state.failure = Misuse(state.name, "row length is not the width");
  }
  if (!state.truecolour) {
    // The largest index, not a test of each: a loop without a way out that the compiler turns into vector code.
    uint8_t largest = 0;
    for (uint8_t index : indices) largest = std::max(largest, index);
    if (largest >= state.palette_size) return state.failure = Misuse(state.name, "index beyond the palette");
  }
  const size_t at = state.rows.size();
  state.rows.resize(at + kRowFilterBytes + state.row_bytes);
  uint8_t* const framed = state.rows.data() + at;
  framed[0] = kFilterNone;
  uint8_t* const row = framed + kRowFilterBytes;
  if (state.bit_depth == 4) {
    const size_t pairs = indices.size() / 2;
    for (size_t i = 0; i < pairs; ++i) row[i] = static_cast<uint8_t>(indices[2 * i] << 4 | indices[2 * i + 1]);
    if (indices.size() % 2 != 0) row[pairs] = static_cast<uint8_t>(indices.back() << 4);
  } else {
    std::copy(indices.begin(), indices.end(), row);
  }
  ++state.rows_written;
  if (state.rows.size() >= kRowsBytes) Compress(state, false);
  return state.failure;
}

Status Writer::Finish() {
  if (!state_) return Misuse("PNG", "not open");
  WriterState& state = *state_;
  if (!state.failure.ok()) return state.failure;
  if (state.finished) return state.failure = Misuse(state.name, "already finished");
  if (state.rows_written != state.height) return state.failure = Misuse(state.name, "fewer rows than the height");
  if (!Compress(state, true) || !WriteChunk(state, kIend, nullptr, 0)) return state.failure;
  state.finished = true;
  if (state.owns_fd) {
    int fd = state.fd;
    state.fd = -1;
    if (close(fd) != 0) return state.failure = SystemError("close", state.name, errno);
  }
  return {};
}

}  // namespace png

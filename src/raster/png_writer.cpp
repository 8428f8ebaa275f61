#include "raster/png_writer.hpp"

#include <errno.h>
#include <fcntl.h>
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
  size_t palette_size = 0;
  std::vector<uint8_t> packed;  // one row at bit depth 4
  Status failure;               // the first failure; every later call returns it
  bool finished = false;

  ~WriterState() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    if (owns_fd && fd >= 0) close(fd);
  }
};

namespace {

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
  png_set_IHDR(state.png, state.info, header.width, header.height, header.bit_depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(state.png, state.info, entries, static_cast<int>(header.palette.size()));
  // Palette pictures are flat runs of few colours: unfiltered rows compress as well as any filter, and faster.
  png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(state.png, state.info);
  return true;
}

bool WriteOneRow(WriterState& state, const uint8_t* row) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_write_row(state.png, row);
  return true;
}

bool WriteEnd(WriterState& state) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_write_end(state.png, nullptr);
  return true;
}

Status CheckHeader(const std::string& name, const Header& header) {
  if (header.width == 0 || header.height == 0) return Misuse(name, "empty picture");
  if (header.width > PNG_UINT_31_MAX || header.height > PNG_UINT_31_MAX) return Misuse(name, "picture too large");
  if (header.bit_depth != 8 && header.bit_depth != 4) return Misuse(name, "bit depth must be 8 or 4");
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
  state_->palette_size = header.palette.size();
  if (header.bit_depth == 4) state_->packed.resize((header.width + 1) / 2);
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_.get(), OnError, OnWarning);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr) return state_->failure = SystemError("write", name, ENOMEM);
  // libpng refuses images over a million rows unless told otherwise; a tall picture's scan lines are many more.
  png_set_user_limits(state_->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  WriteHeader(*state_, header);
  return state_->failure;
}

Status Writer::WriteRow(std::span<const uint8_t> indices) {
  if (!state_) return Misuse("PNG", "not open");
  WriterState& state = *state_;
  if (!state.failure.ok()) return state.failure;
  if (state.rows_written == state.height) return state.failure = Misuse(state.name, "more rows than the height");
  if (indices.size() != state.width) return state.failure = Misuse(state.name, "row length is not the width");
  // The largest index, not a test of each: a loop without a way out that the compiler turns into vector code.
  uint8_t largest = 0;
  for (uint8_t index : indices) largest = std::max(largest, index);
  if (largest >= state.palette_size) return state.failure = Misuse(state.name, "index beyond the palette");
  const uint8_t* row = indices.data();
  if (state.bit_depth == 4) {
    const size_t pairs = indices.size() / 2;
    for (size_t i = 0; i < pairs; ++i) state.packed[i] = static_cast<uint8_t>(indices[2 * i] << 4 | indices[2 * i + 1]);
    if (indices.size() % 2 != 0) state.packed[pairs] = static_cast<uint8_t>(indices.back() << 4);
    row = state.packed.data();
  }
  if (WriteOneRow(state, row)) ++state.rows_written;
  return state.failure;
}

Status Writer::Finish() {
  if (!state_) return Misuse("PNG", "not open");
  WriterState& state = *state_;
  if (!state.failure.ok()) return state.failure;
  if (state.finished) return state.failure = Misuse(state.name, "already finished");
  if (state.rows_written != state.height) return state.failure = Misuse(state.name, "fewer rows than the height");
  if (!WriteEnd(state)) return state.failure;
  state.finished = true;
  if (state.owns_fd) {
    int fd = state.fd;
    state.fd = -1;
    if (close(fd) != 0) return state.failure = SystemError("close", state.name, errno);
  }
  return {};
}

}  // namespace png

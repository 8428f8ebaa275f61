#include "raster/png_writer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "raster/deflate_pieces.hpp"

namespace png {

namespace {

// The image data is cut into pieces of this many bytes, each compressed on its own by one of the workers;
// larger pieces pack a little better, smaller ones share a short picture among more cores.
constexpr size_t kPieceBytes = 256 << 10;
constexpr size_t kMostWorkers = 8;
// libdeflate's level 7: on tall text pictures it packs as small as zlib's default level in 0.8 of its time,
// where its level 6 is 5% larger and its level 8 takes twice as long for 1.5% less. A short picture, the
// size of most art, is packed at level 9 instead: at level 7 it comes out up to 6% larger than zlib's default
// level makes it, at level 9 2 to 5% smaller, in a few milliseconds.
constexpr int kTallLevel = 7;
constexpr int kShortLevel = 9;
constexpr size_t kShortBytes = 512 << 10;
constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};
constexpr size_t kAdlerBytes = 4;

// One piece of the image data: its framed rows, then what they compress into.
struct Piece {
  std::vector<uint8_t> rows;
  std::unique_ptr<uint8_t[]> packed;  // left uninitialised: only what the compressor writes is touched
  size_t packed_capacity = 0;
  size_t packed_size = 0;
  uint32_t adler = 1;
  bool first = false;
  bool last = false;
  bool done = false;
  bool failed = false;
};

// Compresses a piece as part of the one zlib stream: the stream's header before the first, its final block
// only in the last, the rest ended on a byte, as a flush would.
void Pack(Piece& piece, libdeflate_compressor* compressor) {
  const size_t header = piece.first ? sizeof kZlibHeader : 0;
  const size_t needed = header + libdeflate_deflate_compress_bound(compressor, piece.rows.size()) +
                        deflate_pieces::kMiddleTailBytes + kAdlerBytes;
  if (piece.packed_capacity < needed) {
    piece.packed.reset(new uint8_t[needed]);
    piece.packed_capacity = needed;
  }
  uint8_t* const out = piece.packed.get();
  std::copy_n(kZlibHeader, header, out);
  const size_t room = piece.packed_capacity - header - deflate_pieces::kMiddleTailBytes - kAdlerBytes;
  const size_t size = libdeflate_deflate_compress(compressor, piece.rows.data(), piece.rows.size(), out + header, room);
  piece.adler = libdeflate_adler32(1, piece.rows.data(), piece.rows.size());
  piece.failed = size == 0;
  piece.packed_size = header + size;
  if (!piece.failed && !piece.last) {
    const std::optional<size_t> middle = deflate_pieces::MakeMiddle(out + header, size);
    piece.failed = !middle;
    piece.packed_size = header + middle.value_or(0);
  }
}

// Threads that compress the pieces handed to them, in whatever order they finish.
class Workers {
 public:
  // As many threads as the system lets it start, up to `count`.
  Workers(size_t count, int level) : level_(level) {
    try {
      for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
  }
  size_t size() const { return threads_.size(); }
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Hand(Piece& piece) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(&piece);
    }
    wanted_.notify_one();
  }
  void AwaitDone(const Piece& piece) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return piece.done; });
  }
  bool Done(const Piece& piece) {
    const std::lock_guard lock(mutex_);
    return piece.done;
  }

 private:
  void Work() {
    libdeflate_compressor* const compressor = libdeflate_alloc_compressor(level_);
    std::unique_lock lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) break;
      Piece& piece = *waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      if (compressor != nullptr) {
        Pack(piece, compressor);
      } else {
        piece.failed = true;
      }
      lock.lock();
      piece.done = true;
      finished_.notify_all();
    }
    lock.unlock();
    libdeflate_free_compressor(compressor);
  }

  const int level_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable finished_;
  std::deque<Piece*> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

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
  size_t row_bytes = 0;  // a row as stored, without its filter byte
  // Pieces handed out and not yet written, in the stream's order, and written ones kept for their buffers.
  std::deque<std::unique_ptr<Piece>> in_flight;
  std::vector<std::unique_ptr<Piece>> spare;
  std::unique_ptr<Piece> filling;
  size_t pieces_handed = 0;
  size_t most_in_flight = 1;
  uint32_t adler = 1;
  // A short picture is compressed on the calling thread; the workers go before the pieces they may hold.
  libdeflate_compressor* compressor = nullptr;
  std::unique_ptr<Workers> workers;
  Status failure;  // the first failure; every later call returns it
  bool finished = false;

  ~WriterState() {
    workers.reset();
    libdeflate_free_compressor(compressor);
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    if (owns_fd && fd >= 0) close(fd);
  }
};

namespace {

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

// libpng compresses with zlib on one core; the image data goes through libdeflate on several instead, and
// libpng writes the chunks around it. A picture of one piece needs no thread.
void StartCompressor(WriterState& state, unsigned most_threads) {
  const size_t total = size_t{state.height} * (kRowFilterBytes + state.row_bytes);
  const size_t pieces = (total + kPieceBytes - 1) / kPieceBytes;
  const int level = total <= kShortBytes ? kShortLevel : kTallLevel;
  const size_t cores =
      most_threads != 0 ? most_threads : std::min<size_t>(std::thread::hardware_concurrency(), kMostWorkers);
  if (const size_t workers = std::min(pieces, cores); workers > 1) {
    state.workers = std::make_unique<Workers>(workers, level);
    state.most_in_flight = 2 * state.workers->size();
    if (state.workers->size() == 0) state.workers.reset();
  }
  if (!state.workers) {
    state.compressor = libdeflate_alloc_compressor(level);
    if (state.compressor == nullptr) state.failure = SystemError("write", state.name, ENOMEM);
  }
}

Piece& Filling(WriterState& state) {
  if (!state.filling) {
    if (state.spare.empty()) {
      state.filling = std::make_unique<Piece>();
      state.filling->rows.reserve(kPieceBytes + kRowFilterBytes + state.row_bytes);
    } else {
      state.filling = std::move(state.spare.back());
      state.spare.pop_back();
      state.filling->rows.clear();
      state.filling->done = false;
    }
  }
  return *state.filling;
}

// The compressed piece as an IDAT chunk, with the stream's checksum after the last.
bool WritePiece(WriterState& state, Piece& piece) {
  if (piece.failed) {
    state.failure = {EIO, "write " + state.name + ": the compressor failed"};
    return false;
  }
  state.adler = deflate_pieces::CombineAdler32(state.adler, piece.adler, piece.rows.size());
  if (piece.last) {
    uint8_t* const end = piece.packed.get() + piece.packed_size;
    for (size_t i = 0; i < kAdlerBytes; ++i) end[i] = static_cast<uint8_t>(state.adler >> (8 * (kAdlerBytes - 1 - i)));
    piece.packed_size += kAdlerBytes;
  }
  return WriteChunk(state, kIdat, piece.packed.get(), piece.packed_size);
}

// Writes the pieces that are done, in order; waits for the oldest while too many are out, or all at the end.
bool WriteDone(WriterState& state, bool all) {
  while (!state.in_flight.empty()) {
    Piece& oldest = *state.in_flight.front();
    if (all || state.in_flight.size() > state.most_in_flight) {
      state.workers->AwaitDone(oldest);
    } else if (!state.workers->Done(oldest)) {
      break;
    }
    if (!WritePiece(state, oldest)) return false;
    state.spare.push_back(std::move(state.in_flight.front()));
    state.in_flight.pop_front();
  }
  return true;
}

// The filled piece to the compressor; `last` ends the stream.
bool Hand(WriterState& state, bool last) {
  Piece& piece = Filling(state);
  piece.first = state.pieces_handed++ == 0;
  piece.last = last;
  if (!state.workers) {
    Pack(piece, state.compressor);
    const bool written = WritePiece(state, piece);
    state.spare.push_back(std::move(state.filling));
    return written;
  }
  state.workers->Hand(piece);
  state.in_flight.push_back(std::move(state.filling));
  return WriteDone(state, last);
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

Writer::Writer(unsigned most_threads) : most_threads_(most_threads) {}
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
  if (WriteHeader(*state_, header)) StartCompressor(*state_, most_threads_);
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
  std::vector<uint8_t>& rows = Filling(state).rows;
  const size_t at = rows.size();
  rows.resize(at + kRowFilterBytes + state.row_bytes);
  uint8_t* const framed = rows.data() + at;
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
  if (rows.size() >= kPieceBytes && state.rows_written < state.height) Hand(state, false);
  return state.failure;
}

Status Writer::Finish() {
  if (!state_) return Misuse("PNG", "not open");
  WriterState& state = *state_;
  if (!state.failure.ok()) return state.failure;
  if (state.finished) return state.failure = Misuse(state.name, "already finished");
  if (state.rows_written != state.height) return state.failure = Misuse(state.name, "fewer rows than the height");
  if (!Hand(state, true) || !WriteChunk(state, kIend, nullptr, 0)) return state.failure;
  state.finished = true;
  if (state.owns_fd) {
    int fd = state.fd;
    state.fd = -1;
    if (close(fd) != 0) return state.failure = SystemError("close", state.name, errno);
  }
  return {};
}

}  // namespace png

#include "raster/png_writer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/deflate_pieces.hpp"

namespace png {

namespace {

// The image data is cut into pieces of this many bytes, each compressed on its own by one of the workers;
// larger pieces pack a little better, smaller ones share a short picture among more cores.
constexpr size_t kPieceBytes = 256 << 10;
constexpr size_t kMostWorkers = 16;
// Pieces out beyond one a worker: enough that a worker finding its next band never waits for the oldest to
// be written, few enough that a tall picture's memory stays that of its workers.
constexpr size_t kSlackPieces = 2;
// libdeflate's level 7: on tall text pictures it packs as small as zlib's default level in 0.8 of its time,
// where its level 6 is 5% larger and its level 8 takes twice as long for 1.5% less. A short picture, the
// size of most art, is packed at level 9 instead: at level 7 it comes out up to 6% larger than zlib's default
// level makes it, at level 9 2 to 5% smaller, in a few milliseconds.
constexpr int kTallLevel = 7;
constexpr int kShortLevel = 9;
constexpr size_t kShortBytes = 512 << 10;
constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};
constexpr size_t kAdlerBytes = 4;

// The file's layout: the signature, then chunks, each its data's length and its type, the data, and the CRC
// of type and data.
constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kChunkHeadBytes = 8;
constexpr size_t kChunkCrcBytes = 4;
constexpr size_t kChunkFrameBytes = kChunkHeadBytes + kChunkCrcBytes;
using ChunkType = std::array<uint8_t, 4>;
constexpr ChunkType kIhdr = {'I', 'H', 'D', 'R'};
constexpr ChunkType kPlte = {'P', 'L', 'T', 'E'};
constexpr ChunkType kIdat = {'I', 'D', 'A', 'T'};
constexpr ChunkType kIend = {'I', 'E', 'N', 'D'};
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kColourTypePalette = 3;
constexpr uint32_t kMostDimension = 0x7FFFFFFF;

void PutBigEndian(uint8_t* to, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

// Frames the `data_bytes` already at chunk + kChunkHeadBytes as a chunk of `type`.
void FrameChunk(uint8_t* chunk, const ChunkType& type, size_t data_bytes) {
  PutBigEndian(chunk, static_cast<uint32_t>(data_bytes));
  std::copy(type.begin(), type.end(), chunk + 4);
  const uint32_t crc = libdeflate_crc32(0, chunk + 4, type.size() + data_bytes);
  PutBigEndian(chunk + kChunkHeadBytes + data_bytes, crc);
}

void AppendChunk(std::vector<uint8_t>& out, const ChunkType& type, std::span<const uint8_t> data) {
  const size_t at = out.size();
  out.resize(at + kChunkFrameBytes + data.size());
  std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(at + kChunkHeadBytes));
  FrameChunk(out.data() + at, type, data.size());
}

// What a row is, as the header set it.
struct RowFormat {
  uint32_t width = 0;
  int bit_depth = 8;
  bool truecolour = false;
  size_t palette_size = 0;
  size_t row_bytes = 0;  // a row as stored, without its filter byte
};

// One piece of the image data: its framed rows, then what they compress into, laid out as its IDAT chunk
// (and, after the last piece, the file's end) with room for the frame around it.
struct Piece {
  // Rows still to be made where the piece is compressed: `row_count` from `first_row` on.
  const RowMaker* maker = nullptr;
  const RowFormat* format = nullptr;
  uint32_t first_row = 0;
  uint32_t row_count = 0;
  const char* misuse = nullptr;  // what was wrong with a made row, as Misuse says it
  std::vector<uint8_t> rows;
  std::unique_ptr<uint8_t[]> packed;  // left uninitialised: only what the compressor writes is touched
  size_t packed_capacity = 0;
  size_t packed_size = 0;  // the chunk's data, from packed + kChunkHeadBytes
  uint32_t adler = 1;
  bool first = false;
  bool last = false;
  bool done = false;
  bool failed = false;
};

// What a piece of `rows_bytes` may take: its chunk's frame, the stream's header and checksum, the
// compressor's worst case and the end of the file.
constexpr size_t kPackedFrameBytes = kChunkHeadBytes + sizeof kZlibHeader + deflate_pieces::kMiddleTailBytes +
                                     kAdlerBytes + kChunkCrcBytes + kChunkFrameBytes;
size_t PackedCapacity(size_t rows_bytes) {
  return kPackedFrameBytes + libdeflate_deflate_compress_bound(nullptr, rows_bytes);
}

// Two pixels a byte, the first in the high half.
void PackNibbles(const uint8_t* from, size_t count, uint8_t* to) {
  size_t i = 0;
#if defined(__SSE2__)
  // In each 16-bit lane a pair, its first pixel in the low byte: the pair's byte is low << 4 | high.
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  for (; i + 32 <= count; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
    const __m128i pairs_a = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, low_byte), 4), _mm_srli_epi16(a, 8));
    const __m128i pairs_b = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, low_byte), 4), _mm_srli_epi16(b, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i / 2), _mm_packus_epi16(pairs_a, pairs_b));
  }
#endif
  for (; i + 1 < count; i += 2) to[i / 2] = static_cast<uint8_t>(from[i] << 4 | from[i + 1]);
  if (count % 2 != 0) to[count / 2] = static_cast<uint8_t>(from[count - 1] << 4);
}

// The row framed and packed onto the end of `rows`; what is wrong with it, as Misuse says it, or nothing.
const char* AppendRow(const RowFormat& format, std::vector<uint8_t>& rows, std::span<const uint8_t> indices) {
  const size_t pixel_bytes = format.truecolour ? 3 : 1;
  if (indices.size() != size_t{format.width} * pixel_bytes) return "write a row of a length but the width to";
  if (!format.truecolour) {
    // The largest index, not a test of each: a loop without a way out that the compiler turns into vector code.
    uint8_t largest = 0;
    for (uint8_t index : indices) largest = std::max(largest, index);
    if (largest >= format.palette_size) return "write an index beyond the palette to";
  }
  const size_t at = rows.size();
  rows.resize(at + kRowFilterBytes + format.row_bytes);
  uint8_t* const framed = rows.data() + at;
  framed[0] = kFilterNone;
  uint8_t* const row = framed + kRowFilterBytes;
  if (format.bit_depth == 4) {
    PackNibbles(indices.data(), indices.size(), row);
  } else {
    std::copy(indices.begin(), indices.end(), row);
  }
  return nullptr;
}

// The band of rows a piece was handed, made into it.
void MakeRows(Piece& piece) {
  uint32_t made = 0;
  (*piece.maker)(piece.first_row, piece.row_count, [&piece, &made](std::span<const uint8_t> indices) {
    if (piece.misuse != nullptr) return;
    if (made == piece.row_count) {
      piece.misuse = "write more rows than the height to";
      return;
    }
    piece.misuse = AppendRow(*piece.format, piece.rows, indices);
    ++made;
  });
  if (piece.misuse == nullptr && made < piece.row_count) piece.misuse = "finish with fewer rows than the height";
  piece.failed = piece.misuse != nullptr;
}

// Compresses a piece as part of the one zlib stream: the stream's header before the first, its final block
// only in the last, the rest ended on a byte, as a flush would.
void Pack(Piece& piece, libdeflate_compressor* compressor) {
  if (piece.maker != nullptr) MakeRows(piece);
  if (piece.failed) return;
  const size_t header = piece.first ? sizeof kZlibHeader : 0;
  uint8_t* const out = piece.packed.get() + kChunkHeadBytes;
  std::copy_n(kZlibHeader, header, out);
  const size_t room = piece.packed_capacity - kPackedFrameBytes;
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

// Threads that compress the pieces handed to them, in whatever order they finish. They are all started before
// the first piece is handed: a thread started with work waiting runs on its starter's core first, and the
// starter waits until the kernel moves one of them, which on a busy machine takes milliseconds. Each thread
// makes its own compressor; they are freed here once the threads have ended, where freeing costs no other
// core a pause.
class Workers {
 public:
  // As many threads as the system lets it start, up to `count`; the caller compresses what they leave.
  Workers(size_t count, int level) : level_(level), threads_(count), compressors_(count) {
    for (size_t i = 0; i < count; ++i) Start(i);
  }
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    for (libdeflate_compressor* c : compressors_) libdeflate_free_compressor(c);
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
  // No more pieces are coming: each thread ends when it finds none waiting, so that none is left to wake.
  void Close() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wanted_.notify_all();
  }
  // Waits until `piece` is done, compressing pieces still waiting with `compressor` meanwhile at the `end`,
  // or while no thread works. Before the end a tall picture's caller had better hand the next piece than
  // take one of those already out.
  void AwaitDone(const Piece& piece, libdeflate_compressor* compressor, bool end) {
    std::unique_lock lock(mutex_);
    while (!piece.done) {
      if (waiting_.empty() || (!end && working_ != 0)) {
        finished_.wait(lock);
        continue;
      }
      PackWaiting(lock, compressor);
    }
  }
  bool Done(const Piece& piece) {
    const std::lock_guard lock(mutex_);
    return piece.done;
  }

 private:
  void Start(size_t slot) {
    try {
      threads_[slot] = std::thread([this, slot] { Run(slot); });
    } catch (const std::system_error&) {
      // The threads that did start, and the caller, compress every piece.
    }
  }
  void Run(size_t slot) {
    compressors_[slot] = libdeflate_alloc_compressor(level_);
    if (compressors_[slot] == nullptr) return;
    std::unique_lock lock(mutex_);
    ++working_;
    for (;;) {
      wanted_.wait(lock, [&] { return stopping_ || closing_ || !waiting_.empty(); });
      if (stopping_ || waiting_.empty()) break;
      PackWaiting(lock, compressors_[slot]);
    }
    --working_;
  }
  // The oldest waiting piece compressed, with the lock let go meanwhile.
  void PackWaiting(std::unique_lock<std::mutex>& lock, libdeflate_compressor* compressor) {
    Piece& piece = *waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    Pack(piece, compressor);
    lock.lock();
    piece.done = true;
    finished_.notify_all();
  }

  const int level_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable finished_;
  std::deque<Piece*> waiting_;
  bool stopping_ = false;
  bool closing_ = false;
  size_t working_ = 0;  // threads taking pieces
  std::vector<std::thread> threads_;
  std::vector<libdeflate_compressor*> compressors_;
};

}  // namespace

struct WriterState {
  int fd = -1;
  bool owns_fd = false;
  std::string name;
  uint32_t height = 0;
  uint32_t rows_written = 0;
  RowFormat format;
  size_t piece_bytes = 0;  // what a piece's rows may come to
  // Pieces handed out and not yet written, in the stream's order, and written ones kept for their buffers.
  std::deque<std::unique_ptr<Piece>> in_flight;
  std::vector<std::unique_ptr<Piece>> spare;
  std::unique_ptr<Piece> filling;
  size_t pieces_handed = 0;
  size_t most_in_flight = 1;
  uint32_t adler = 1;
  // The calling thread's own: a short picture is compressed on it alone, and a taller one's last pieces
  // with the workers. The workers go before the pieces they may hold.
  libdeflate_compressor* compressor = nullptr;
  std::unique_ptr<Workers> workers;
  std::optional<error::Error> failure;  // the first failure; every later call returns it
  bool stream_ended = false;            // the last piece handed
  bool finished = false;

  ~WriterState() {
    workers.reset();
    libdeflate_free_compressor(compressor);
    if (owns_fd && fd >= 0) close(fd);
  }

  error::Result<> Outcome() const {
    if (failure) return *failure;
    return {};
  }
  error::Result<> Fail(error::Error error) {
    failure = std::move(error);
    return *failure;
  }
};

namespace {

error::Error SystemError(const std::string& operation, const std::string& name, int host_errno) {
  return {.operation = operation, .path = name, .host_errno = host_errno};
}

// A call the writer's rules do not allow: `operation` says what was asked.
error::Error Misuse(const std::string& operation, const std::string& name) {
  return {.operation = operation, .path = name, .host_errno = EINVAL};
}

bool Put(WriterState& state, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(state.fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      state.failure = SystemError("write", state.name, errno);
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteHeader(WriterState& state, const Header& header) {
  std::array<uint8_t, 13> ihdr{};
  PutBigEndian(ihdr.data(), header.width);
  PutBigEndian(ihdr.data() + 4, header.height);
  ihdr[8] = static_cast<uint8_t>(header.bit_depth);
  ihdr[9] = header.truecolour ? kColourTypeRgb : kColourTypePalette;
  // Compression, filter method and interlace: the one deflate, the five filters, none.
  std::vector<uint8_t> bytes(kSignature.begin(), kSignature.end());
  AppendChunk(bytes, kIhdr, ihdr);
  if (!header.truecolour) {
    std::vector<uint8_t> entries;
    for (const colour::Rgb8& c : header.palette) entries.insert(entries.end(), {c.r, c.g, c.b});
    AppendChunk(bytes, kPlte, entries);
  }
  return Put(state, bytes.data(), bytes.size());
}

// The image data goes through libdeflate on several cores, the caller's among them; a picture of one piece
// needs no thread.
void StartCompressor(WriterState& state, unsigned most_threads) {
  const size_t total = size_t{state.height} * (kRowFilterBytes + state.format.row_bytes);
  const size_t pieces = (total + kPieceBytes - 1) / kPieceBytes;
  const int level = total <= kShortBytes ? kShortLevel : kTallLevel;
  state.piece_bytes = std::min(total, kPieceBytes + kRowFilterBytes + state.format.row_bytes);
  state.compressor = libdeflate_alloc_compressor(level);
  if (state.compressor == nullptr) {
    state.failure = SystemError("write", state.name, ENOMEM);
    return;
  }
  const size_t cores =
      most_threads != 0 ? most_threads : std::min<size_t>(std::thread::hardware_concurrency(), kMostWorkers);
  // The caller only hands pieces out until the last, so a tall picture keeps a worker a core.
  if (const size_t workers = std::min(pieces - 1, cores); workers > 0 && cores > 1) {
    state.workers = std::make_unique<Workers>(workers, level);
    state.most_in_flight = workers + kSlackPieces;
  }
}

Piece& Filling(WriterState& state) {
  if (!state.filling) {
    if (state.spare.empty()) {
      state.filling = std::make_unique<Piece>();
      state.filling->rows.reserve(state.piece_bytes);
      state.filling->packed_capacity = PackedCapacity(state.piece_bytes);
      state.filling->packed.reset(new uint8_t[state.filling->packed_capacity]);
    } else {
      state.filling = std::move(state.spare.back());
      state.spare.pop_back();
      state.filling->rows.clear();
      state.filling->maker = nullptr;
      state.filling->misuse = nullptr;
      state.filling->done = false;
      state.filling->failed = false;
    }
  }
  return *state.filling;
}

// The compressed piece as an IDAT chunk, with the stream's checksum and the file's end after the last.
bool WritePiece(WriterState& state, Piece& piece) {
  if (piece.failed) {
    state.failure = piece.misuse != nullptr ? Misuse(piece.misuse, state.name)
                                            : SystemError("compress the image data of", state.name, EIO);
    return false;
  }
  state.adler = deflate_pieces::CombineAdler32(state.adler, piece.adler, piece.rows.size());
  uint8_t* const chunk = piece.packed.get();
  if (piece.last) {
    PutBigEndian(chunk + kChunkHeadBytes + piece.packed_size, state.adler);
    piece.packed_size += kAdlerBytes;
  }
  FrameChunk(chunk, kIdat, piece.packed_size);
  size_t length = kChunkFrameBytes + piece.packed_size;
  if (piece.last) {
    FrameChunk(chunk + length, kIend, 0);
    length += kChunkFrameBytes;
  }
  return Put(state, chunk, length);
}

// Writes the pieces that are done, in order; waits for the oldest while too many are out, or all at the end.
bool WriteDone(WriterState& state, bool all) {
  while (!state.in_flight.empty()) {
    Piece& oldest = *state.in_flight.front();
    if (all || state.in_flight.size() > state.most_in_flight) {
      state.workers->AwaitDone(oldest, state.compressor, all);
    } else if (!state.workers->Done(oldest)) {
      break;
    }
    if (!WritePiece(state, oldest)) return false;
    state.spare.push_back(std::move(state.in_flight.front()));
    state.in_flight.pop_front();
  }
  return true;
}

// The filled piece to the compressor; `last` ends the stream and the file.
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
  if (last) state.workers->Close();
  state.in_flight.push_back(std::move(state.filling));
  return WriteDone(state, last);
}

std::optional<error::Error> CheckHeader(const std::string& name, const Header& header) {
  if (header.width == 0 || header.height == 0) return Misuse("write an empty picture to", name);
  if (header.width > kMostDimension || header.height > kMostDimension) {
    return Misuse("write a picture too large to", name);
  }
  if (header.bit_depth != 8 && header.bit_depth != 4) return Misuse("write at a bit depth but 8 or 4 to", name);
  if (header.truecolour) {
    if (header.bit_depth != 8) return Misuse("write truecolour at a bit depth but 8 to", name);
    return std::nullopt;
  }
  const size_t most = header.bit_depth == 8 ? 256 : 16;
  if (header.palette.empty() || header.palette.size() > most) {
    return Misuse("write a palette of a size out of range to", name);
  }
  return std::nullopt;
}

}  // namespace

Writer::Writer(unsigned most_threads) : most_threads_(most_threads) {}
Writer::~Writer() = default;

error::Result<> Writer::Open(const std::string& path, const Header& header) {
  state_.reset();
  if (std::optional<error::Error> bad = CheckHeader(path, header)) return *bad;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SystemError("create", path, errno);
  error::Result<> opened = Open(fd, path, header);
  state_->owns_fd = true;
  return opened;
}

error::Result<> Writer::Open(int fd, const std::string& name, const Header& header) {
  state_ = std::make_unique<WriterState>();
  WriterState& state = *state_;
  state.fd = fd;
  state.name = name;
  if (std::optional<error::Error> bad = CheckHeader(name, header)) return state.Fail(*bad);
  state.height = header.height;
  state.format = {.width = header.width,
                  .bit_depth = header.bit_depth,
                  .truecolour = header.truecolour,
                  .palette_size = header.palette.size(),
                  .row_bytes = header.truecolour       ? size_t{header.width} * 3
                               : header.bit_depth == 4 ? (header.width + 1) / 2
                                                       : header.width};
  if (WriteHeader(state, header)) StartCompressor(state, most_threads_);
  return state.Outcome();
}

error::Result<> Writer::WriteRow(std::span<const uint8_t> indices) {
  if (!state_) return Misuse("write a row to a PNG not open", "");
  WriterState& state = *state_;
  if (state.failure) return *state.failure;
  if (state.rows_written == state.height) return state.Fail(Misuse("write more rows than the height to", state.name));
  std::vector<uint8_t>& rows = Filling(state).rows;
  if (const char* misuse = AppendRow(state.format, rows, indices)) return state.Fail(Misuse(misuse, state.name));
  ++state.rows_written;
  if (rows.size() >= kPieceBytes && state.rows_written < state.height) Hand(state, false);
  return state.Outcome();
}

error::Result<> Writer::WriteAll(const RowMaker& make) {
  if (!state_) return Misuse("write rows to a PNG not open", "");
  WriterState& state = *state_;
  if (state.failure) return *state.failure;
  if (state.rows_written != 0) return state.Fail(Misuse("write every row after some to", state.name));
  // The bands are the pieces WriteRow would fill, so the file is the same either way.
  const size_t framed = kRowFilterBytes + state.format.row_bytes;
  const auto band = static_cast<uint32_t>((kPieceBytes + framed - 1) / framed);
  for (uint32_t first = 0; first < state.height; first += band) {
    Piece& piece = Filling(state);
    piece.maker = &make;
    piece.format = &state.format;
    piece.first_row = first;
    piece.row_count = std::min(band, state.height - first);
    if (!Hand(state, first + piece.row_count == state.height)) return state.Outcome();
  }
  state.rows_written = state.height;
  state.stream_ended = true;
  return state.Outcome();
}

error::Result<> Writer::Finish() {
  if (!state_) return Misuse("finish a PNG not open", "");
  WriterState& state = *state_;
  if (state.failure) return *state.failure;
  if (state.finished) return state.Fail(Misuse("finish again", state.name));
  if (state.rows_written != state.height)
    return state.Fail(Misuse("finish with fewer rows than the height", state.name));
  if (!state.stream_ended && !Hand(state, true)) return state.Outcome();
  state.finished = true;
  if (state.owns_fd) {
    const int fd = state.fd;
    state.fd = -1;
    if (close(fd) != 0) return state.Fail(SystemError("close", state.name, errno));
  }
  return {};
}

}  // namespace png

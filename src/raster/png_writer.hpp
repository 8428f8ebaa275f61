#pragma once
// An indexed (palette) or truecolour PNG written one row at a time, so that memory stays the same whatever the height.
// Failures come back as the one error value, carrying errno; nothing here aborts or throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "text/colour.hpp"
#include "text/error.hpp"

namespace png {

// The image data before compression: each row is a filter-type byte, then the row's bytes.
inline constexpr uint8_t kFilterNone = 0;  // palette pictures are flat runs: no filter packs them as well as any
inline constexpr size_t kRowFilterBytes = 1;

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const colour::Rgb8> palette;  // 1 to 256 entries; at most 16 for bit depth 4
  int bit_depth = 8;                      // 8, or 4 (two pixels a byte)
  bool truecolour = false;                // red, green and blue bytes a pixel, 8 bits each; no palette
};

// Takes one row of a band, as WriteRow does.
using RowSink = std::function<void(std::span<const uint8_t> indices)>;
// Makes `count` rows from row `first` on, giving each to `row` in order. It is called for bands of rows on the
// compressing threads, several at once, so it must keep its own state apart and must not throw.
using RowMaker = std::function<void(uint32_t first, uint32_t count, const RowSink& row)>;

struct WriterState;

// Its failures: the file's errno where the system gave one (create, write, close); EINVAL for a misuse of the
// writer, the operation saying which; EIO when the compressor gave up on its own.
class Writer {
 public:
  // The image data is compressed on up to `most_threads` threads (1: the caller's alone), the caller joining
  // them for the last pieces; 0 lets it take one a core, up to 16. A caller that already writes several
  // pictures at once gives 1.
  explicit Writer(unsigned most_threads = 0);
  ~Writer();  // closes a file that Open created; the file stays, whole or not, for the caller to rename or remove
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Creates (or truncates) `path` and writes the header.
  error::Result<> Open(const std::string& path, const Header& header);
  // Writes into an open descriptor the caller keeps; `name` only labels failures.
  error::Result<> Open(int fd, const std::string& name, const Header& header);
  // One row of width palette indices, each below the palette's size, or of width red, green and blue triples;
  // top row first.
  error::Result<> WriteRow(std::span<const uint8_t> indices);
  // Every row at once in place of WriteRow, each band made where it is compressed, so that making the rows
  // takes its share of the cores too; then Finish. A band the maker cuts short fails as a missing row would.
  error::Result<> WriteAll(const RowMaker& make);
  // After the last row: ends the stream and, for a file Open created, closes it.
  error::Result<> Finish();

 private:
  unsigned most_threads_ = 0;
  std::unique_ptr<WriterState> state_;
};

}  // namespace png

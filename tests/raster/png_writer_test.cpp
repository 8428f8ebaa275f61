/*
 * Writes palette PNGs through png::Writer and reads them back with ReadPng to compare header,
 * palette and pixels. A writer is opened on a path or a descriptor, takes its rows one at a time
 * through WriteRow or in bands through WriteAll, and ends with Finish. Files must come out byte
 * for byte the same whatever the number of threads. The rest checks failures: bad headers, bad
 * rows and system errors come back as results, and once a writer has failed, Finish fails too.
 */
#include "raster/png_writer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "support/png_files.hpp"
#include "support/temp_dir.hpp"
#include "text/error.hpp"

namespace {

using test_support::TempDir;

using test_support::PngImage;
using test_support::ReadPng;

// Four colours, so 3 is the highest index that a row may use.
const std::vector<colour::Rgb8> kFour = {{0, 0, 0}, {170, 0, 0}, {0, 170, 170}, {255, 255, 85}};

TEST(PngWriter, PaletteAndPixelsReadBackAtBothDepths) {
  // An odd width leaves half a byte over at bit depth 4.
  for (int depth : {8, 4}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    const std::vector<std::vector<uint8_t>> rows = {{0, 1, 2, 3, 1}, {3, 3, 0, 2, 2}, {1, 0, 0, 0, 3}};
    png::Writer writer;
    ASSERT_TRUE(writer.Open(dir / "a.png", {5, 3, kFour, depth}).ok());
    // Rows hold one index a byte at both depths, and the writer does the packing. At depth 4, five
    // pixels take two and a half bytes, padded to three.
    for (const auto& row : rows) ASSERT_TRUE(writer.WriteRow(row).ok());
    ASSERT_TRUE(writer.Finish().ok());

    PngImage png = ReadPng(dir / "a.png");
    EXPECT_EQ(png.width, 5u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, depth);
    ASSERT_EQ(png.palette.size(), kFour.size());
    for (size_t i = 0; i < kFour.size(); ++i) {
      EXPECT_EQ(png.palette[i].r, kFour[i].r);
      EXPECT_EQ(png.palette[i].g, kFour[i].g);
      EXPECT_EQ(png.palette[i].b, kFour[i].b);
    }
    EXPECT_EQ(png.rows, rows);
  }
}

TEST(PngWriter, FullPaletteEveryIndexOnAnOpenDescriptor) {
  TempDir dir;
  std::vector<colour::Rgb8> palette(256);
  std::vector<uint8_t> row(256);
  for (int i = 0; i < 256; ++i) {
    // The channels run differently, so swapped ones would show: entry 200 is 200, 55 and 1400
    // modulo 256, which is 120.
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
    row[i] = static_cast<uint8_t>(i);
  }
  int fd = open((dir / "b.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  png::Writer writer;
  // With a descriptor the name opens nothing: the file was opened above, and the name serves for
  // messages.
  ASSERT_TRUE(writer.Open(fd, "b.png", {256, 2, palette, 8}).ok());
  ASSERT_TRUE(writer.WriteRow(row).ok());
  ASSERT_TRUE(writer.WriteRow(row).ok());
  ASSERT_TRUE(writer.Finish().ok());
  // The descriptor is the caller's: still open after Finish.
  EXPECT_EQ(close(fd), 0);

  PngImage png = ReadPng(dir / "b.png");
  ASSERT_EQ(png.palette.size(), 256u);
  EXPECT_EQ(png.palette[200].r, 200);
  EXPECT_EQ(png.palette[200].g, 55);
  EXPECT_EQ(png.palette[200].b, static_cast<uint8_t>(200 * 7));
  EXPECT_EQ(png.rows, (std::vector<std::vector<uint8_t>>{row, row}));
}

// Noise does not compress: a megabyte of it goes to the compressor in several turns and comes out of each in
// several IDAT chunks, which must join into the one stream.
TEST(PngWriter, ATallPictureThroughManyTurnsOfTheCompressorReadsBackWhole) {
  TempDir dir;
  std::vector<colour::Rgb8> palette(16);
  std::mt19937 noise(11);
  std::vector<std::vector<uint8_t>> rows(3000, std::vector<uint8_t>(721));
  for (auto& row : rows) {
    // Sixteen equally likely values fill their four bits, leaving nothing to compress. A row is
    // 361 bytes and a filter byte, so 3000 rows make 1,086,000 bytes.
    for (auto& pixel : row) pixel = static_cast<uint8_t>(noise() % 16);
  }
  png::Writer writer;
  ASSERT_TRUE(writer.Open(dir / "tall.png", {721, 3000, palette, 4}).ok());
  for (const auto& row : rows) ASSERT_TRUE(writer.WriteRow(row).ok());
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(ReadPng(dir / "tall.png").rows, rows);
}

// Rows as text pictures make them: 8-pixel cells in runs of one glyph and colour pair, 16 rows a line. The
// glyphs are those that art is mostly drawn in: blank, blocks, halves, shades and lines.
std::vector<std::vector<uint8_t>> TextRows(size_t lines) {
  // A fixed seed, so calls with the same number of lines return the same picture.
  std::mt19937 random(3);
  // Builds a glyph by asking `row_bits` for the byte of each of its 16 rows, from the top.
  auto glyph = [](auto row_bits) {
    std::array<uint8_t, 16> g{};
    for (size_t y = 0; y < g.size(); ++y) g[y] = static_cast<uint8_t>(row_bits(y));
    return g;
  };
  const std::vector<std::array<uint8_t, 16>> glyphs = {
      glyph([](size_t) { return 0x00; }),
      glyph([](size_t) { return 0xFF; }),
      glyph([](size_t y) { return y < 8 ? 0xFF : 0x00; }),
      glyph([](size_t y) { return y >= 8 ? 0xFF : 0x00; }),
      glyph([](size_t y) { return y % 4 == 0   ? 0x88
                                  : y % 4 == 2 ? 0x22
                                               : 0x00; }),
      glyph([](size_t y) { return y % 2 == 0 ? 0xAA : 0x55; }),
      glyph([](size_t y) { return y % 2 == 0 ? 0xDD : 0x77; }),
      glyph([](size_t y) { return y == 7 ? 0xFF : 0x00; }),
      glyph([](size_t y) { return y == 6 || y == 8 ? 0xFF : 0x00; }),
      glyph([](size_t) { return 0x18; }),
      glyph([](size_t) { return 0x6C; }),
      glyph([](size_t y) { return y >= 4 && y < 11 ? 0x7E : 0x00; }),
  };
  std::vector<std::vector<uint8_t>> rows(lines * 16, std::vector<uint8_t>(640));
  for (size_t line = 0; line < lines; ++line) {
    // Has no step of its own: the inner loop moves `cell` on by the length of the run, 1 to 8
    // cells, cut off at column 80.
    for (size_t cell = 0; cell < 80;) {
      const auto& shape = glyphs[random() % glyphs.size()];
      const auto foreground = static_cast<uint8_t>(random() % 16), background = static_cast<uint8_t>(random() % 8);
      for (size_t run = 1 + random() % 8; run > 0 && cell < 80; --run, ++cell) {
        for (size_t y = 0; y < 16; ++y) {
          for (size_t x = 0; x < 8; ++x) {
            // Bit 7 is the leftmost pixel: a row of 0x88 puts the foreground at x = 0 and x = 4.
            rows[line * 16 + y][cell * 8 + x] = (shape[y] >> (7 - x) & 1) != 0 ? foreground : background;
          }
        }
      }
    }
  }
  return rows;
}

// A text picture, short (one piece, the size of most art) or tall (many pieces), packs no larger than zlib's
// default level makes of the same rows in one stream, into the same bytes on the caller's thread alone as on
// several.
TEST(PngWriter, ATextPicturePacksAsSmallAsZlibsDefaultLevelOnAnyThreads) {
  TempDir dir;
  std::vector<colour::Rgb8> palette(16);
  for (size_t lines : {size_t{30}, size_t{300}}) {
    SCOPED_TRACE(lines);
    const std::vector<std::vector<uint8_t>> rows = TextRows(lines);
    std::string first;
    for (unsigned threads : {1u, 3u, 0u}) {
      SCOPED_TRACE(threads);
      png::Writer writer(threads);
      ASSERT_TRUE(writer.Open(dir / "text.png", {640, static_cast<uint32_t>(rows.size()), palette, 4}).ok());
      for (const auto& row : rows) ASSERT_TRUE(writer.WriteRow(row).ok());
      ASSERT_TRUE(writer.Finish().ok());
      EXPECT_EQ(ReadPng(dir / "text.png").rows, rows);
      const std::string bytes = test_support::ReadFile(dir / "text.png");
      // The file made with one thread comes first and is what the other thread counts are held to.
      if (first.empty()) first = bytes;
      // Compared inside EXPECT_TRUE, so a mismatch does not print two whole files.
      EXPECT_TRUE(bytes == first);
    }

    // Only the image data is measured, since the rest of the file does not depend on how well the
    // rows pack.
    const std::string image_data = test_support::ImageData(first);
    EXPECT_LE(image_data.size(), test_support::SizeAtZlibsDefaultLevel(image_data));
  }
}

// Rows made band by band on the compressing threads give the file that rows written one by one give, however
// many threads there are; a band cut short, or one row too short, fails the picture as WriteRow would.
TEST(PngWriter, RowsMadeWhereTheyAreCompressedMakeTheSameFile) {
  TempDir dir;
  std::vector<colour::Rgb8> palette(16);
  const std::vector<std::vector<uint8_t>> rows = TextRows(300);
  const auto height = static_cast<uint32_t>(rows.size());
  png::Writer one_by_one;
  ASSERT_TRUE(one_by_one.Open(dir / "rows.png", {640, height, palette, 4}).ok());
  for (const auto& row : rows) ASSERT_TRUE(one_by_one.WriteRow(row).ok());
  ASSERT_TRUE(one_by_one.Finish().ok());
  const std::string expected = test_support::ReadFile(dir / "rows.png");

  // Hands over rows `first` to `first + count - 1` in order. Bands may be made on several threads
  // at once, so it only reads the shared `rows`.
  const png::RowMaker whole = [&](uint32_t first, uint32_t count, const png::RowSink& row) {
    for (uint32_t y = first; y < first + count; ++y) row(rows[y]);
  };
  for (unsigned threads : {1u, 3u, 0u}) {
    SCOPED_TRACE(threads);
    png::Writer writer(threads);
    ASSERT_TRUE(writer.Open(dir / "bands.png", {640, height, palette, 4}).ok());
    ASSERT_TRUE(writer.WriteAll(whole).ok());
    // WriteAll does not end the file; Finish is needed after it just as after WriteRow.
    ASSERT_TRUE(writer.Finish().ok());
    EXPECT_TRUE(test_support::ReadFile(dir / "bands.png") == expected);
  }

  // One pixel short of the width of 640.
  const std::vector<uint8_t> short_row(639);
  const struct {
    const char* what;
    png::RowMaker make;
    const char* sentence;
  } cases[] = {
      {"a band cut short",
       [&](uint32_t first, uint32_t count, const png::RowSink& row) {
         // Only the band that holds row 1000 stops early; later bands start beyond it and are
         // complete. The shortfall must be noticed although other bands succeed.
         for (uint32_t y = first; y < first + count && y != 1000; ++y) row(rows[y]);
       },
       "finish with fewer rows than the height '"},
      {"a short row",
       [&](uint32_t first, uint32_t count, const png::RowSink& row) {
         // The number of rows is right here, and row 2000 alone has the wrong length.
         for (uint32_t y = first; y < first + count; ++y) row(y == 2000 ? short_row : rows[y]);
       },
       "write a row of a length but the width to '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    png::Writer writer;
    ASSERT_TRUE(writer.Open(dir / "bad.png", {640, height, palette, 4}).ok());
    const error::Result<> status = writer.WriteAll(c.make);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(error::Sentence(status.error()), c.sentence + (dir / "bad.png") + "': Invalid argument");
    // The failure stays with the writer, so a caller that looks only at Finish still learns of it.
    EXPECT_FALSE(writer.Finish().ok());
  }
}

// The read-back the other tests trust: a byte changed in any chunk, or a cut file, fails the reading test
// instead of passing as some other picture.
TEST(PngWriter, AFileChangedAfterWritingDoesNotReadBack) {
  TempDir dir;
  png::Writer writer;
  ASSERT_TRUE(writer.Open(dir / "a.png", {5, 1, kFour, 8}).ok());
  ASSERT_TRUE(writer.WriteRow(std::vector<uint8_t>{0, 1, 2, 3, 1}).ok());
  ASSERT_TRUE(writer.Finish().ok());
  const std::string sound = test_support::ReadFile(dir / "a.png");
  EXPECT_EQ(ReadPng(dir / "a.png").rows.size(), 1u);
  // Offset 40 is in the type of the chunk after IHDR: 8 bytes of signature, 25 of IHDR and 4 of
  // length come before it. The closing IEND chunk takes 12 bytes, so size - 16 is the first
  // checksum byte of the chunk before it, and size - 1 the last byte of its own.
  for (size_t at : {size_t{40}, sound.size() / 2, sound.size() - 16, sound.size() - 1}) {
    SCOPED_TRACE(at);
    std::string changed = sound;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    test_support::WriteFile(dir / "b.png", changed);
    // Passes only if ReadPng reports exactly one non-fatal failure and its text names the file.
    EXPECT_NONFATAL_FAILURE(ReadPng(dir / "b.png"), "b.png");
  }
  // Takes off the whole IEND chunk: what is left consists of sound chunks but has no end.
  test_support::WriteFile(dir / "b.png", sound.substr(0, sound.size() - 12));
  EXPECT_NONFATAL_FAILURE(ReadPng(dir / "b.png"), "b.png");
}

TEST(PngWriter, RefusesBadHeaders) {
  TempDir dir;
  // One more than four bits can number; the 257 below are one more than eight bits can.
  const std::vector<colour::Rgb8> seventeen(17);
  const std::vector<colour::Rgb8> too_many(257);
  const struct {
    const char* what;
    png::Header header;
  } cases[] = {
      {"no width", {0, 1, kFour, 8}},
      {"no height", {1, 0, kFour, 8}},
      {"no palette", {1, 1, {}, 8}},
      {"257 colours", {1, 1, too_many, 8}},
      {"17 colours at depth 4", {1, 1, seventeen, 4}},
      {"depth 2", {1, 1, kFour, 2}},
      {"truecolour at depth 4", {1, 1, {}, 4, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    png::Writer writer;
    const error::Result<> status = writer.Open(dir / "bad.png", c.header);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().host_errno, EINVAL);
    EXPECT_EQ(status.error().path, dir / "bad.png");
    // The header has to be checked before the file is created, or a refused picture would leave an
    // empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.png"));
  }
}

TEST(PngWriter, RefusesBadRowsAndKeepsTheFirstFailure) {
  TempDir dir;
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> rows;
    bool finish;
    const char* sentence;
  } cases[] = {
      {"short row", {{0, 1}}, false, "write a row of a length but the width to '"},
      {"index beyond the palette", {{0, 4, 0}}, false, "write an index beyond the palette to '"},
      {"a row too many", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, false, "write more rows than the height to '"},
      {"finished early", {{0, 0, 0}}, true, "finish with fewer rows than the height '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    png::Writer writer;
    // Three pixels by two rows and four colours: the cases below each break one of these bounds,
    // such as index 4, the first beyond the palette.
    ASSERT_TRUE(writer.Open(dir / "rows.png", {3, 2, kFour, 8}).ok());
    error::Result<> status;
    // Only the last status is kept. In the case of a row too many the first two rows fit and the
    // third is refused.
    for (const auto& row : c.rows) status = writer.WriteRow(row);
    if (c.finish) status = writer.Finish();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().host_errno, EINVAL);
    const std::string sentence = error::Sentence(status.error());
    EXPECT_EQ(sentence, std::string(c.sentence) + (dir / "rows.png") + "': Invalid argument");
    // Finish after a failure repeats the first error word for word. It does not complain about
    // missing rows instead, though most of these pictures are short of some.
    const error::Result<> again = writer.Finish();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(error::Sentence(again.error()), sentence);
  }
}

TEST(PngWriter, SystemErrorsComeBackWithErrno) {
  TempDir dir;
  png::Writer in_missing_dir;
  error::Result<> status = in_missing_dir.Open(dir / "no/such.png", {1, 1, kFour, 8});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().host_errno, ENOENT);
  EXPECT_EQ(status.error().operation, "create");

  test_support::WriteFile(dir / "ro.png", "");
  int fd = open((dir / "ro.png").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  png::Writer read_only;
  // Open already writes to the descriptor, so a read-only one fails here, before any row, and the
  // message uses the name passed in.
  status = read_only.Open(fd, "ro.png", {1, 1, kFour, 8});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(error::Sentence(status.error()), "write 'ro.png': Bad file descriptor");
  close(fd);
}

// Run in a child: the size limit and the ignored signal must not reach the test runner.
int WriteUnderSizeLimit(const std::string& path) {
  // Without this the signal would end the child before the writer could return EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{16384, 16384};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  // Noise does not compress, so the file outgrows the limit part way down.
  std::vector<colour::Rgb8> palette(256);
  std::mt19937 noise(7);
  std::vector<uint8_t> row(512);
  png::Writer writer;
  error::Result<> status = writer.Open(path, {512, 512, palette, 8});
  // Stops at the first failure. The picture is 262,144 bytes of noise against a limit of 16,384.
  for (uint32_t y = 0; y < 512 && status.ok(); ++y) {
    for (auto& pixel : row) pixel = static_cast<uint8_t>(noise());
    status = writer.WriteRow(row);
  }
  // Covers a writer that holds rows back and meets the limit only when it writes out the rest.
  if (status.ok()) status = writer.Finish();
  if (error::HostErrno(status) != EFBIG) return 3;
  if (error::Sentence(status.error()) != "write '" + path + "': File too large") return 4;
  // A second call must still give EFBIG, so the failure is kept and not replaced by a later one.
  return error::HostErrno(writer.Finish()) == EFBIG ? 0 : 5;
}

TEST(PngWriter, FileSizeLimitFailsCleanly) {
  TempDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and buffered output that the child copied from the test runner,
  // which would otherwise run or appear twice.
  if (child == 0) _exit(WriteUnderSizeLimit(dir / "big.png"));
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  // A child ended by a signal has no exit status to read, so this has to hold before the next
  // check.
  ASSERT_TRUE(WIFEXITED(wait_status)) << "signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "2 setrlimit, 3 not EFBIG, 4 message, 5 not kept";
}

}  // namespace

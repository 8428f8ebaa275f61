// The real program, run with --render on small files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "picture/sauce.hpp"
#include "platform/psf.hpp"
#include "support/png_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::PngImage;
using test_support::ReadFile;
using test_support::ReadPng;
using test_support::TempDir;
using test_support::WriteFile;

// Runs the program under test as a child process on files written to a temporary directory, and
// judges it by its exit status, its two output streams and the files it leaves. A test writes its
// inputs into `dir`, calls Veldrix with a command line, then reads the outputs back, as raw cells
// from a .bin or as pixels from a PNG. Where a setting comes from the environment, the test sets
// it in its own process before the call, since the child inherits it, and clears it afterwards so
// that later tests do not see it. Names, taken before and after a run, shows whether anything
// extra was left behind. The SAUCE and info tests use the same fixture under other names.
struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Two directories are kept apart on purpose: the program runs in `dir`, while its captured output
// goes to `logs`. Names lists only `dir`, so the capture files do not disturb the checks on what a
// run has written.
class Render : public ::testing::Test {
 protected:
  // The capture directory is opened to everyone because a child running as another user still has
  // to create its stdout and stderr files there. The pictures directory gives other users only
  // passage: they can enter it and open a file by name, but not list it or create files. A test
  // that needs more widens it itself.
  Render() {
    fs::permissions(logs.path(), fs::perms::all);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  // This check sits in SetUp and not in the constructor because a fatal gtest assertion needs a
  // function it can return from, and a fatal failure here keeps the test body from running with an
  // empty program path.
  void SetUp() override {
    const char* binary = std::getenv("VELDRIX_BINARY");
    ASSERT_NE(binary, nullptr) << "VELDRIX_BINARY names the program under test";
    binary_ = binary;
  }

  // Runs the program in the pictures directory.
  Result Veldrix(const std::vector<std::string>& args) {
    // The child changes directory before execv, so a relative path here would be looked up from
    // the pictures directory. VELDRIX_BINARY therefore has to hold a path that still works from
    // there, in practice an absolute one.
    const char* binary = binary_.c_str();
    const std::string out_path = logs / "stdout";
    const std::string err_path = logs / "stderr";
    // From here to execv or _exit the child runs in a copy of the test process. It leaves through
    // _exit and not exit or return, so that gtest's own cleanup and buffered output do not run a
    // second time in the child.
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      // Status 126 marks a child that could not be set up and 127 one whose program could not be
      // started, as shells do. Both differ from the 0, 1 and 2 the tests expect, so a broken setup
      // is not taken for an answer from the program.
      if (out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
      dup2(out, 1);
      dup2(err, 2);
      // execv wants an array of non-const pointers ended by a null pointer, though it does not
      // write through them, hence the const_casts. The strings belong to `binary_` and `args`,
      // which outlive the call, and the program's own path goes first as argv[0].
      std::vector<char*> argv = {const_cast<char*>(binary)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary, argv.data());
      _exit(127);
    }
    int status = 0;
    // The wait has to come before the capture files are read, or they could be read half written.
    // A child ended by a signal has no exit status and gives -1, which no normal exit can produce,
    // so a crash also fails the tests that expect status 1 or 2.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out_path), ReadFile(err_path)};
  }

  // A set puts the names in a fixed order, since a directory iterator promises none, so two
  // listings can be compared directly. Subdirectories are listed by name but not entered. A
  // temporary file forgotten by the program would show up here as an extra name.
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
  }

  // Builds the bytes of one .bin row: a character byte and an attribute byte for each cell, then
  // zeros up to the full width. Cells("AB", 7) is 41 07 42 07 followed by 156 zero bytes, 160 in
  // total. Text longer than `columns` would be cut by the resize, so callers must pass at most one
  // row.
  static std::string Cells(std::string_view text, char attribute, size_t columns = 80) {
    std::string row;
    for (const char c : text) {
      row.push_back(c);
      row.push_back(attribute);
    }
    row.resize(columns * 2, '\0');
    return row;
  }

  // Runs the program from where the unprivileged user can reach it.
  void RunnableUnprivileged() { binary_ = test_support::RunnableUnprivileged(binary_); }

  // The program's working directory. Inputs are written here and commands name them without a
  // path, which is also how the expected messages quote them.
  TempDir dir;
  TempDir logs;

 private:
  // Starts as the value of VELDRIX_BINARY and may be replaced by RunnableUnprivileged with a path
  // that another user can reach. Veldrix reads it at each call, so the replacement must come
  // before the run that needs it.
  std::string binary_;
};

// The bytes after 1Ah must not become cells. In the expected second row "C" keeps attribute 7,
// while bold and red turn "D" into 0Ch, which is red (4) plus the bright bit (8). The replace puts
// that pair at byte 2, the second cell.
TEST_F(Render, AnAnsiFileBecomesItsCells) {
  // clang-format off
  WriteFile(dir / "pic.ans", "AB\r\nC\x1b[1;31mD\x1a" "SAUCE00");
  // clang-format on
  const Result r = Veldrix({"--render", "pic.ans", "--output", "pic.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "pic.bin"), Cells("AB", 7) + Cells("C", 7).replace(2, 2, "D\x0c"));
}

TEST_F(Render, AnAnsiFileOfManyMegabytesIsReadToItsEndMark) {
  // Sequences of every length up to 60 bytes, so that wherever the file is cut into reads some fall across a cut.
  std::string art;
  // The colour sequences carry 0 to 60 leading zeros, which change their length but not their
  // value, so a read boundary can fall anywhere inside one. As 61 is odd, each length turns up
  // with both colours. A line is at most 5 + 60 = 65 characters, so none wraps and each gives
  // exactly one 160-byte row.
  std::string expected;
  for (int line = 0; line < 40000; ++line) {
    const std::string text = std::to_string(line) + std::string(60, static_cast<char>(0xB0 + line % 3));
    art += "\x1b[" + std::string(static_cast<size_t>(line % 61), '0') + (line % 2 == 0 ? "31m" : "32m") + text + "\r\n";
    expected += Cells(text, line % 2 == 0 ? '\x04' : '\x02');
  }
  expected += Cells("", 0);  // the empty row after the last line break
  WriteFile(dir / "long.ans", art + "\x1a\r\nnot part of the picture");
  const Result r = Veldrix({"--render", "long.ans", "--output", "long.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Comparing inside EXPECT_TRUE keeps gtest from printing two strings of over six megabytes when
  // they differ: 40,001 rows of 160 bytes are 6,400,160 bytes. The other tests with very large
  // outputs do the same.
  EXPECT_TRUE(ReadFile(dir / "long.bin") == expected);
}

// The cells are 800 bytes, which is five rows at 80 columns, followed by 129 bytes of end mark and
// record that must not be taken for cells. Multiplying by 13 makes the bytes run through different
// values, so a row copied from the wrong place is noticed.
TEST_F(Render, BinAndAdfRowsAreCopiedWhole) {
  std::string rows;
  for (int i = 0; i < 5 * 160; ++i) rows.push_back(static_cast<char>(i * 13));
  const std::string sauce = "\x1aSAUCE00" + std::string(121, 'x');
  WriteFile(dir / "pic.bin", rows + sauce);
  WriteFile(dir / "PIC.ADF", std::string(4289, '\x11') + rows + sauce);
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string expected;
  };
  // Only whole rows are written. At 160 columns a row is 320 bytes and 800 bytes hold two, so the
  // last 160 bytes are dropped; at 120 columns three rows of 240 fit; at 999 a row needs 1,998
  // bytes, so the output is an empty file and still a success. The cases also cover the
  // --name=value form and extensions in capitals.
  const std::vector<Case> cases = {
      {{"--render", "pic.bin", "--output", "a.bin"}, "a.bin", rows},
      {{"--render", "pic.bin", "--output", "b.bin", "--columns", "160"}, "b.bin", rows.substr(0, 2 * 320)},
      {{"--render=pic.bin", "--columns=120", "--output=c.BIN"}, "c.BIN", rows.substr(0, 3 * 240)},
      {{"--render", "pic.bin", "--output", "d.bin", "--columns", "999"}, "d.bin", ""},
      {{"--render", "PIC.ADF", "--output", "e.bin", "--columns", "160"}, "e.bin", rows.substr(0, 2 * 320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Result r = Veldrix(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / c.output), c.expected);
  }
}

// Each row begins with its own number and is filled with a byte that changes from row to row, so a
// row that is lost, repeated or out of order alters the output. The 30,000 rows exceed the 25,907
// that the check command names as the viewer's limit, so rendering to a file must not stop there.
TEST_F(Render, EveryRowOfAPictureTallerThanTheViewBuffer) {
  std::string rows;
  for (int r = 0; r < 30000; ++r) {
    std::string row = std::to_string(r);
    row.resize(160, static_cast<char>(r % 256));
    rows += row;
  }
  WriteFile(dir / "tall.bin", rows);
  const Result r = Veldrix({"--render", "tall.bin", "--output", "tall-out.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "tall-out.bin") == rows);
}

// The limit is reached in two ways: by cursor movement in an ANSI file and by the plain size of a
// BIN. A picture of exactly 1,000,000 rows is already refused, as huge.bin shows, and 999,999 rows
// is the tallest accepted.
TEST_F(Render, APictureThatReachesTheRowLimitFailsAndWritesNothing) {
  // Parameters wrap at 16 bits: sixteen moves down of 65,535 rows pass the limit, and the cursor stops there.
  std::string down;
  // Sixteen moves make 16 x 65,535 = 1,048,560 rows. One sequence is 8 bytes long, which is why
  // near.ans below can take fifteen of them with substr(0, 15 * 8).
  for (int i = 0; i < 16; ++i) down += "\x1b[65535B";
  WriteFile(dir / "far.ans", "A" + down + "\nX");
  WriteFile(dir / "huge.bin", "");
  fs::resize_file(dir / "huge.bin", uintmax_t{1'000'000} * 160);  // sparse
  // Fifteen moves of 65,535 and one of 16,973 come to 999,998. Counted from zero that is the row
  // where X lands, so the picture has 999,999 rows. Changing the limit means changing this last
  // number too.
  WriteFile(dir / "near.ans", "A" + down.substr(0, 15 * 8) + "\x1b[16973BX");
  // The listing is taken after the inputs are written, so the comparison in the loop catches both
  // an output file and any temporary file left by a refused run.
  const std::set<std::string> before = Names();
  for (const char* name : {"far.ans", "huge.bin"}) {
    SCOPED_TRACE(name);
    const Result r = Veldrix({"--render", name, "--output", "out.bin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("veldrix: '") + name + "' is taller than 1,000,000 rows\n");
    EXPECT_EQ(Names(), before);
  }
  // One row short of the limit is a picture.
  const Result r = Veldrix({"--render", "near.ans", "--output", "near.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir / "near.bin"), uintmax_t{999'999} * 160);
}

// The old file is far longer than the 160-byte result, so writing over it without cutting it off
// would leave old bytes at the end. The listing at the end also shows that no temporary file stays
// behind.
TEST_F(Render, TheOutputReplacesAnOldOneWhole) {
  WriteFile(dir / "pic.ans", "X");
  WriteFile(dir / "out.bin", std::string(1000, 'o'));
  EXPECT_EQ(Veldrix({"--render", "pic.ans", "--output", "out.bin"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "out.bin"), Cells("X", 7));
  EXPECT_EQ(Names(), (std::set<std::string>{"out.bin", "pic.ans"}));
}

// A program that simply opened the output name would write through the link and destroy kept.bin.
// The expected result is that the link itself gives way to a regular file and its target keeps its
// content. The link is relative, so it resolves inside the pictures directory.
TEST_F(Render, ALinkAtTheOutputNameIsReplacedAndItsFileKept) {
  WriteFile(dir / "pic.ans", "X");
  WriteFile(dir / "kept.bin", "kept");
  fs::create_symlink("kept.bin", dir / "out.bin");
  EXPECT_EQ(Veldrix({"--render", "pic.ans", "--output", "out.bin"}).exit_code, 0);
  EXPECT_FALSE(fs::is_symlink(dir / "out.bin"));
  EXPECT_EQ(ReadFile(dir / "out.bin"), Cells("X", 7));
  EXPECT_EQ(ReadFile(dir / "kept.bin"), "kept");
  EXPECT_EQ(Names(), (std::set<std::string>{"kept.bin", "out.bin", "pic.ans"}));
}

// Many of the cases name the existing old.bin as their output, so each failure also has to leave
// an earlier result as it was. short.adf is 4,288 bytes, one less than the header needs, and the
// two directories stand where a file is expected, one as input and one as output.
TEST_F(Render, FailuresSayOneLineAndLeaveNoOutput) {
  WriteFile(dir / "pic.ans", "X");
  WriteFile(dir / "pic.bin", std::string(320, 'b'));
  WriteFile(dir / "short.adf", std::string(4288, 'a'));
  WriteFile(dir / "old.bin", "old");
  fs::create_directory(dir.path() / "folder.ans");
  fs::create_directory(dir.path() / "taken.bin");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages are compared whole, final line break included, so a change of wording in the
  // program has to be made here as well. pic.bin at 999 columns fails only for a PNG, because an
  // image needs a row, while a .bin with no rows is allowed.
  const std::vector<Case> cases = {
      {{"--render", "missing.ans", "--output", "old.bin"},
       "veldrix: cannot open 'missing.ans': No such file or directory\n"},
      {{"--render", "folder.ans", "--output", "old.bin"}, "veldrix: cannot open 'folder.ans': Is a directory\n"},
      {{"--render", "pic.bin", "--output", "old.bin", "--columns", "0"},
       "veldrix: --columns takes a width from 1 to 999, not '0'\n"},
      {{"--render", "pic.bin", "--output", "old.bin", "--columns", "1000"},
       "veldrix: --columns takes a width from 1 to 999, not '1000'\n"},
      {{"--render", "pic.bin", "--output", "old.bin", "--columns", "12a"},
       "veldrix: --columns takes a width from 1 to 999, not '12a'\n"},
      {{"--render", "pic.bin", "--output", "old.bin", "--columns", ""},
       "veldrix: --columns takes a width from 1 to 999, not ''\n"},
      {{"--render", "pic.ans", "--output", "nowhere/out.bin"},
       "veldrix: cannot write 'nowhere/out.bin': No such file or directory\n"},
      {{"--render", "pic.ans", "--output", "taken.bin"}, "veldrix: cannot write 'taken.bin': Is a directory\n"},
      {{"--render", "pic.ans", "--output", "out.txt"},
       "veldrix: cannot write 'out.txt': the output must be a .bin or .png file\n"},
      {{"--render", "pic.ans", "--output", "nowhere/out.png"},
       "veldrix: cannot write 'nowhere/out.png': No such file or directory\n"},
      {{"--render", "pic.ans", "--output", "old.bin", "--scale", "2"},
       "veldrix: --font-width, --scale and --aspect go with a .png output\n"},
      {{"--render", "pic.ans", "--output", "old.bin", "--aspect"},
       "veldrix: --font-width, --scale and --aspect go with a .png output\n"},
      {{"--render", "pic.bin", "--output", "o.png", "--columns", "999"},
       "veldrix: cannot draw 'pic.bin': it has no rows, and a PNG needs at least one\n"},
      {{"--render", "pic.ans", "--output", "o.png", "--font-width", "7"},
       "veldrix: --font-width takes 8 or 9, not '7'\n"},
      {{"--render", "pic.ans", "--output", "o.png", "--scale", "0"},
       "veldrix: --scale takes a whole factor from 1 to 8, not '0'\n"},
      {{"--render", "pic.ans", "--output", "o.png", "--scale", "9"},
       "veldrix: --scale takes a whole factor from 1 to 8, not '9'\n"},
      {{"--render", "pic.ans", "--output", "o.png", "--scale", "1.5"},
       "veldrix: --scale takes a whole factor from 1 to 8, not '1.5'\n"},
      {{"--render", "short.adf", "--output", "old.bin"},
       "veldrix: 'short.adf' is not an ADF file: it is shorter than the 4289-byte header\n"},
      {{"--render", "pic.ans"}, "veldrix: --render needs --output OUT\n"},
      {{"--output", "old.bin"}, "veldrix: --output and --columns go with --render FILE\n"},
      {{"--render", "pic.ans", "--output", "old.bin", "extra"}, "veldrix: --render takes no other arguments\n"},
  };
  const std::set<std::string> before = Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = Veldrix(c.args);
    // The list mixes wrong command lines with files that cannot be used, and other tests here
    // expect different statuses for the two, 2 and 1. This loop therefore asks only that the
    // status is not 0.
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadFile(dir / "old.bin"), "old");
  }
}

// PngImage::At is compared here as one number with red in the high byte, green in the middle and
// blue in the low byte: 170, 0, 0 is 0xAA0000. The channels are widened before the shifts so that
// the result is an unsigned 32-bit value.
bool SameColour(uint32_t rgb, uint8_t r, uint8_t g, uint8_t b) {
  return rgb == (uint32_t{r} << 16 | uint32_t{g} << 8 | b);
}

// The tests that draw a PNG with the program's own fonts look for this file first and skip when it
// is absent, so that a machine without Debian's console-data reports a skip and not a failure.
constexpr const char* kConsoleFont = "/usr/share/consolefonts/cp865-8x16.psf.gz";

TEST_F(Render, AnAnsiPictureDrawnAsTheViewerShowsIt) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  // Red behind the first cell; blink on red behind the second, which the viewer shows as a bright background.
  std::string art = "\x1b[41m \x1b[5m \x1b[0m";
  for (int row = 1; row < 25; ++row) art += "\r\n";
  art += ' ';  // the 25th row is the last one written
  WriteFile(dir / "pic.ans", art);
  struct Case {
    std::vector<std::string> options;
    uint32_t width;
    uint32_t height;
    uint32_t cell_width;  // output pixels a character
  };
  // The sizes are 80 columns and 25 rows of 16 lines: 80 x 9 = 720 by 400. The aspect option
  // stretches the height until the picture is 4:3, so 720 gives 540 and 640 gives 480, and the
  // scale then multiplies both sides. The last number is the character width times the scale, 9 x
  // 2 = 18.
  const std::vector<Case> cases = {
      {{}, 720, 400, 9},
      {{"--font-width", "8"}, 640, 400, 8},
      {{"--scale", "2"}, 1440, 800, 18},
      {{"--aspect"}, 720, 540, 9},
      {{"--font-width=8", "--aspect"}, 640, 480, 8},
      {{"--scale", "2", "--aspect"}, 1440, 1080, 18},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--render", "pic.ans", "--output", "OUT.PNG"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    const Result r = Veldrix(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const PngImage png = ReadPng(dir / "OUT.PNG");
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    EXPECT_EQ(png.bit_depth, 4);
    EXPECT_EQ(png.palette.size(), 16U);
    // The samples are taken at cell edges, where an error of one pixel in width shows. The last
    // column of the first cell must still be red, which at 9 dots is the added ninth one, and the
    // very next pixel must be the bright red of the blinking cell. The sample in the bottom line
    // checks that the picture is black there.
    EXPECT_TRUE(SameColour(png.At(0, 0), 170, 0, 0));
    EXPECT_TRUE(SameColour(png.At(c.cell_width - 1, c.height - 1), 0, 0, 0));
    EXPECT_TRUE(SameColour(png.At(c.cell_width - 1, 0), 170, 0, 0));
    EXPECT_TRUE(SameColour(png.At(c.cell_width, 0), 255, 85, 85));
    EXPECT_TRUE(SameColour(png.At(2 * c.cell_width, 0), 0, 0, 0));
    EXPECT_EQ(Names(), (std::set<std::string>{"OUT.PNG", "pic.ans"}));
  }
}

// A picture's own colours stay in an indexed PNG up to 256 of them, and make it truecolour past that, at
// every scale; its .bin keeps the nearest text colours.
TEST_F(Render, OwnColoursMakeAnIndexedOrATruecolourPng) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  // Each cell is a space on its own 24-bit background: red is i mod 256, green is i / 256 and blue
  // is 7. No two indexes give the same colour, so the number of cells is also the number of own
  // colours in the picture.
  auto backgrounds = [](int colours) {
    std::string art;
    for (int i = 0; i < colours; ++i)
      art += "\x1b[0;" + std::to_string(i % 256) + ";" + std::to_string(i / 256) + ";7t ";
    return art;
  };
  struct Case {
    int own_colours;  // backgrounds; the foreground is the palette's grey, and black is behind the rest
    int color_type;
    int bit_depth;
  };
  // An indexed PNG holds at most 256 colours, and the text grey and black count too. With 254 own
  // colours the total is exactly 256 and the image stays indexed (type 3); with 255 it is 257 and
  // must become truecolour (type 2).
  const Case cases[] = {{254, 3, 8}, {255, 2, 8}, {600, 2, 8}};
  for (const Case& c : cases) {
    for (const char* scale : {"1", "3"}) {
      SCOPED_TRACE(std::to_string(c.own_colours) + " at scale " + scale);
      WriteFile(dir / "deep.ans", backgrounds(c.own_colours) + "\x1b[0m");
      const Result r = Veldrix({"--render", "deep.ans", "--output", "deep.png", "--scale", scale});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const PngImage png = ReadPng(dir / "deep.png");
      EXPECT_EQ(png.color_type, c.color_type);
      EXPECT_EQ(png.bit_depth, c.bit_depth);
      // The sample position follows the cell through the wrap at 80 columns. Cell 259 is in column
      // 19 of row 3 with colour 3, 1, 7, so at scale 3, with cells of 27 by 48 pixels, it is read
      // at x = 513, y = 144. The step of 37 visits cells in different rows and columns without
      // testing each one.
      const uint32_t cell = 9 * static_cast<uint32_t>(std::stoi(scale));
      for (int i = 0; i < c.own_colours; i += 37) {
        const uint32_t x = uint32_t(i % 80) * cell, y = uint32_t(i / 80) * 16 * uint32_t(std::stoi(scale));
        EXPECT_TRUE(SameColour(png.At(x, y), uint8_t(i % 256), uint8_t(i / 256), 7)) << i;
      }
      // None of the three counts is a multiple of 80, so the last row ends in cells that were not
      // written. They have to come out black, which is one of the two extra colours in the count.
      EXPECT_TRUE(SameColour(png.At(png.width - 1, png.height - 1), 0, 0, 0));
    }
  }
  // This uses the deep.ans of the last case, the one with 600 colours. Its first two backgrounds
  // are 0, 0, 7 and 1, 0, 7, both nearest to black, so with the default grey foreground the
  // attributes are 07.
  ASSERT_EQ(Veldrix({"--render", "deep.ans", "--output", "deep.bin"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "deep.bin").substr(0, 4), std::string(" \x07 \x07", 4));
}

// A PNG ends at the last row a cell was written in, where a .bin keeps every row the cursor reached.
TEST_F(Render, APngIsAsTallAsItsLastRowWritten) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  struct Case {
    const char* what;
    std::string art;
    uint32_t png_rows;
    size_t bin_rows;
  };
  // The two numbers differ because the formats count rows differently. In these cases a line break
  // or a wrap adds a row to the .bin even if nothing follows, and a bare cursor move adds none to
  // either. The erase five rows below the text makes the PNG six rows tall, while the .bin stays
  // at one. A file of line breaks alone still gives a PNG of one row, since an image cannot be
  // empty.
  const std::vector<Case> cases = {
      {"a final line break", "AB\r\nC\r\n", 2, 3},
      {"no final line break", "AB\r\nC", 2, 2},
      {"a whole row, the cursor wrapped past it", std::string(80, 'A'), 1, 2},
      {"a cursor moved down and left there", "A\x1b[5B\x1b[31m", 1, 1},
      {"an erase below the text writes its row", "A\x1b[5B\x1b[44m\x1b[K", 6, 1},
      {"line breaks alone: one blank row", "\r\n\r\n", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "pic.ans", c.art);
    ASSERT_EQ(Veldrix({"--render", "pic.ans", "--output", "out.png"}).exit_code, 0);
    ASSERT_EQ(Veldrix({"--render", "pic.ans", "--output", "out.bin"}).exit_code, 0);
    EXPECT_EQ(ReadPng(dir / "out.png").height, c.png_rows * 16);
    EXPECT_EQ(ReadFile(dir / "out.bin").size(), c.bin_rows * 160);
  }
}

// Real art ending in a line break, drawn as tall as the peer renderer draws it and its SAUCE record says.
TEST_F(Render, RealArtIsAsTallAsAPeerRendererDrawsIt) {
  const std::string peer = "/usr/bin/ansilove";
  if (!fs::exists(peer)) GTEST_SKIP() << "no peer renderer at " << peer << " (Debian's ansilove)";
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  const std::string sources[] = {"/usr/share/doc/ansilove/examples/burps/bs-alove.ans",
                                 std::string(VELDRIX_SHARED_ART) + "/bs-alove.pcb"};
  // A missing sample does not end the test at once: its name is collected, the samples that exist
  // are still checked, and the skip at the end reports what was not found. The art is expected to
  // be 59 rows of 16 lines, 944 pixels.
  std::string missing;
  for (const std::string& source : sources) {
    if (!fs::exists(source)) {
      missing += " " + source;
      continue;
    }
    SCOPED_TRACE(source);
    const std::string theirs = dir / "peer.png";
    // The command goes through a shell, so both paths are in single quotes and the peer's chatter
    // is thrown away. A result of 0 from std::system means that the shell ran and the peer
    // renderer succeeded.
    const std::string command = peer + " -o '" + theirs + "' '" + source + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Result r = Veldrix({"--render", source, "--output", "ours.png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadPng(dir / "ours.png").height, 59U * 16);
    EXPECT_EQ(ReadPng(dir / "ours.png").height, ReadPng(theirs).height);
  }
  if (!missing.empty()) GTEST_SKIP() << "not found:" << missing;
}

TEST_F(Render, BinAndAdfPicturesAsPng) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  // Two rows of 160 columns: the last cell of the first row has a blue background.
  std::string bin(2 * 160 * 2, '\0');
  bin[159 * 2 + 1] = '\x10';
  WriteFile(dir / "pic.bin", bin);
  const Result b = Veldrix({"--render", "pic.bin", "--output", "bin.png", "--columns", "160"});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const PngImage from_bin = ReadPng(dir / "bin.png");
  EXPECT_EQ(from_bin.width, 160U * 9);
  EXPECT_EQ(from_bin.height, 32U);
  EXPECT_TRUE(SameColour(from_bin.At(160 * 9 - 1, 15), 0, 0, 170));
  EXPECT_TRUE(SameColour(from_bin.At(160 * 9 - 1, 16), 0, 0, 0));

  // An ADF with its own palette and font: colour 1 is a pink, and the top left pixel of 'A' is lit.
  std::string adf(4289, '\0');
  // An ADF header is one version byte, 64 palette entries of three bytes and a font of 256 glyphs
  // with 16 bytes each: 1 + 192 + 4,096 = 4,289. Colour 1 starts at byte 4. Levels run from 0 to
  // 63, so 63 becomes 255 and 21 becomes 85, giving 255, 0, 85.
  adf[1 + 3 * 1] = 63;
  adf[1 + 3 * 1 + 2] = 21;
  // The font starts at byte 193, so the first line of 'A' (65) is at 193 + 65 x 16 = 1,233. The
  // highest bit is the leftmost pixel, so 80h lights just one. The samples at (1, 0) and (0, 1)
  // check that neither its right nor its lower neighbour is lit.
  adf[193 + 'A' * 16] = static_cast<char>(0x80);
  std::string cells(160, '\0');
  cells[0] = 'A';
  cells[1] = '\x01';
  WriteFile(dir / "pic.adf", adf + cells);
  const Result a = Veldrix({"--render", "pic.adf", "--output", "adf.png"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  const PngImage from_adf = ReadPng(dir / "adf.png");
  EXPECT_EQ(from_adf.width, 640U);
  EXPECT_EQ(from_adf.height, 16U);
  EXPECT_TRUE(SameColour(from_adf.At(0, 0), 255, 0, 85));
  EXPECT_TRUE(SameColour(from_adf.At(1, 0), 0, 0, 0));
  EXPECT_TRUE(SameColour(from_adf.At(0, 1), 0, 0, 0));
}

TEST_F(Render, WithoutTheConsoleFontAPngFailsAndWritesNothing) {
  WriteFile(dir / "pic.ans", "X");
  // A font path that leads nowhere stands in for a machine without the font package, so this test
  // does not depend on what is installed. The variable is cleared right after the run, before the
  // checks, so that it cannot reach another test.
  setenv("VELDRIX_FONT", (dir / "missing.psf.gz").c_str(), 1);
  const Result r = Veldrix({"--render", "pic.ans", "--output", "out.png"});
  unsetenv("VELDRIX_FONT");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "veldrix: cannot draw 'pic.ans': the code page 437 font is missing (install Debian's console-data)\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"pic.ans"}));
}

TEST_F(Render, AFileTheUserCannotReadIsAFailure) {
  WriteFile(dir / "secret.ans", "X");
  // The directory is opened fully so that the file's own mode is the only obstacle. Otherwise a
  // missing output could be the directory's doing, and the test would pass for the wrong reason.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.path() / "secret.ans", fs::perms::owner_read | fs::perms::owner_write);
  RunnableUnprivileged();
  // The outcome comes back as one number: 0 only if the run failed, gave exactly the expected
  // message and wrote no output. The checks are folded into that return value and the EXPECT is
  // made outside. RunnableUnprivileged has to come first, since the program may lie where the
  // other user cannot go.
  const int code = test_support::RunUnprivileged([this] {
    const Result r = Veldrix({"--render", "secret.ans", "--output", "out.bin"});
    const bool said = r.err == "veldrix: cannot open 'secret.ans': Permission denied\n";
    return r.exit_code != 0 && said && !fs::exists(dir.path() / "out.bin") ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Names(), (std::set<std::string>{"secret.ans"}));
}

// Only fragments of the help text are looked for, so it can be rearranged freely as long as these
// options, the variable and the column range are still mentioned in these words.
TEST_F(Render, HelpListsIt) {
  const Result r = Veldrix({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("--render FILE --output OUT [--columns N]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--output OUT.png [--columns N] [--font-width 8|9] [--scale N] [--aspect]"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("VELDRIX_FONT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--sauce, --no-sauce"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 to 999 columns"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--font NAME"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--font list"), std::string::npos) << r.out;
}

TEST_F(Render, RealArt) {
  const char* art = VELDRIX_SHARED_ART;
  if (!fs::is_directory(art)) GTEST_SKIP() << "no shared art folder at " << art;
  const std::string bin = ReadFile(std::string(art) + "/bs-alove.bin");
  const std::string adf = ReadFile(std::string(art) + "/bs-alove.adf");
  ASSERT_EQ(Veldrix({"--render", std::string(art) + "/bs-alove.bin", "--output", "bin.bin"}).exit_code, 0);
  ASSERT_EQ(Veldrix({"--render", std::string(art) + "/bs-alove.adf", "--output", "adf.bin"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "bin.bin"), bin);
  // The integer division rounds down to whole 160-byte rows after the header, and so drops a short
  // tail. With 800 bytes of cells and 129 of end mark and record, 929 / 160 = 5, which leaves the
  // 800 bytes of cells.
  EXPECT_EQ(ReadFile(dir / "adf.bin"), adf.substr(4289, (adf.size() - 4289) / 160 * 160));
}

// Art of the usual size, drawn at 8 pixels a cell, packs no larger than zlib's default level makes of its rows.
TEST_F(Render, RealArtPngsPackAsSmallAsZlibsDefaultLevel) {
  const char* art = VELDRIX_SHARED_ART;
  if (!fs::is_directory(art)) GTEST_SKIP() << "no shared art folder at " << art;
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  for (const char* name : {"bs-alove.ans", "bs-ansilove.ans"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(
        Veldrix({"--render", std::string(art) + "/" + name, "--output", "art.png", "--font-width", "8"}).exit_code, 0);
    const std::string image_data = test_support::ImageData(ReadFile(dir / "art.png"));
    EXPECT_LE(image_data.size(), test_support::SizeAtZlibsDefaultLevel(image_data));
  }
}

// A picture 132 columns wide whose record says so: a row of 132 "x", then "y".
std::string WideAnsi(uint8_t flags = 0, std::string_view font = "") {
  // The text is 133 characters, so at the recorded width of 132 the "y" falls alone into a second
  // row. Any width from 67 to 132 also gives two rows, which lets the callers vary the width or
  // the font and still know how many rows to expect.
  return std::string(132, 'x') + "y\x1A" +
         test_support::TypedRecord(test_support::SauceRecordBytes("wide", "artist"), 1, 1, 132, flags, font);
}

TEST_F(Render, TheWidthComesFromTheOptionThenTheRecordThenTheFormat) {
  WriteFile(dir / "wide.ans", WideAnsi());
  struct Case {
    std::vector<std::string> options;
    const char* sauce_variable;
    size_t columns;
  };
  // The order of authority is: --columns first, then the record if it is in use, then 80. The
  // record is used by default. VELDRIX_SAUCE=0 turns it off, a command line option wins over the
  // variable, and of --sauce and --no-sauce the later one counts.
  const std::vector<Case> cases = {
      {{}, nullptr, 132},
      {{"--sauce"}, nullptr, 132},
      {{}, "1", 132},
      {{}, "0", 80},
      {{"--no-sauce"}, nullptr, 80},
      {{"--no-sauce"}, "1", 80},
      {{"--sauce"}, "0", 132},
      {{"--sauce", "--no-sauce"}, nullptr, 80},
      {{"--no-sauce", "--sauce"}, nullptr, 132},
      {{"--columns", "100"}, nullptr, 100},
      {{"--no-sauce", "--columns", "132"}, nullptr, 132},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--render", "wide.ans", "--output", "out.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(std::to_string(c.columns) + " VELDRIX_SAUCE=" + (c.sauce_variable ? c.sauce_variable : "unset"));
    // The variable is set in this process because the child inherits its environment. It is
    // cleared before the first assertion, so a failure that leaves the test early cannot carry it
    // into the next one.
    if (c.sauce_variable) setenv("VELDRIX_SAUCE", c.sauce_variable, 1);
    const Result r = Veldrix(args);
    unsetenv("VELDRIX_SAUCE");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string out = ReadFile(dir / "out.bin");
    // 133 characters: two rows at any of these widths, the "y" the 133rd cell.
    ASSERT_EQ(out.size(), 2 * 2 * c.columns);
    // Rows follow each other without gaps, so the byte position of a character does not depend on
    // the width: the 132nd cell starts at byte 262 and the 133rd at 264. Only the total size tells
    // the widths apart, for example 400 bytes at 100 columns and 528 at 132.
    EXPECT_EQ(out[2 * 131], 'x');
    EXPECT_EQ(out[2 * 132], 'y');
  }
}

TEST_F(Render, TheRecordsFlagsDrawThePng) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  // Blink on red behind the first cell, 25 rows.
  std::string art = "\x1b[5;41mB\x1b[0m";
  for (int row = 1; row < 25; ++row) art += "\r\n";
  art += ' ';  // the 25th row is the last one written
  struct Case {
    uint8_t flags;
    std::vector<std::string> options;
    uint32_t width, height;
    bool bright;
  };
  // The flag byte has three fields. Bit 0 makes blink a bright background, bits 1 and 2 choose 8
  // or 9 dots, and bits 3 and 4 choose the stretched or the square aspect. So 0Bh = 1 + 2 + 8 is
  // bright, 640 wide and stretched to 480. A field with both bits set counts as not given, which
  // is 1Eh. The options --font-width and --aspect win over the record.
  const std::vector<Case> cases = {
      {0x00, {"--no-sauce"}, 720, 400, true},
      {0x00, {}, 720, 400, false},  // honoured without --sauce
      {0x00, {"--sauce"}, 720, 400, false},
      {0x01, {"--sauce"}, 720, 400, true},
      {0x03, {"--sauce"}, 640, 400, true},
      {0x05, {"--sauce"}, 720, 400, true},
      {0x05, {"--sauce", "--font-width", "8"}, 640, 400, true},
      {0x09, {"--sauce"}, 720, 540, true},
      {0x0B, {"--sauce"}, 640, 480, true},
      {0x11, {"--sauce"}, 720, 400, true},
      {0x11, {"--sauce", "--aspect"}, 720, 540, true},
      {0x1E, {"--sauce"}, 720, 400, false},  // both fields invalid: as if not given
  };
  for (const Case& c : cases) {
    const std::string record = test_support::SauceRecordBytes("t", "a");
    WriteFile(dir / "pic.ans", art + '\x1A' + test_support::TypedRecord(record, 1, 1, 80, c.flags));
    std::vector<std::string> args = {"--render", "pic.ans", "--output", "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(std::to_string(c.flags) + " " + args.back());
    const Result r = Veldrix(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const PngImage png = ReadPng(dir / "out.png");
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // The glyph's top scan line is blank: its background, dark while the cell blinks.
    EXPECT_TRUE(c.bright ? SameColour(png.At(0, 0), 255, 85, 85) : SameColour(png.At(0, 0), 170, 0, 0));
  }

  // A BIN takes its width from a BinaryText record instead of the default 80, without options, in a PNG and a
  // BIN alike.
  const std::string cells = std::string(3 * 320, '\x07');
  // BinaryText keeps half the width in its file type, so 80 means 160 columns. The 960 bytes are
  // 480 cells: three rows at 160 columns or six at 80. Both divide evenly, so the .bin output is
  // the same in each case and only the PNG shows which width was used.
  WriteFile(dir / "pic.bin",
            cells + '\x1A' + test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 5, 80, 0, 0x01));
  struct BinCase {
    std::vector<std::string> options;
    const char* sauce_variable;
    uint32_t columns;
  };
  for (const BinCase& c : {BinCase{{}, nullptr, 160}, BinCase{{"--sauce"}, "0", 160},
                           BinCase{{"--no-sauce"}, nullptr, 80}, BinCase{{}, "0", 80}}) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " VELDRIX_SAUCE=" + (c.sauce_variable ? c.sauce_variable : ""));
    if (c.sauce_variable) setenv("VELDRIX_SAUCE", c.sauce_variable, 1);
    // The variable stays set for both outputs and is cleared after the loop. An assertion that
    // fails inside the loop leaves the test before that line.
    for (const char* output : {"bin.png", "bin.bin"}) {
      std::vector<std::string> args = {"--render", "pic.bin", "--output", output};
      args.insert(args.end(), c.options.begin(), c.options.end());
      ASSERT_EQ(Veldrix(args).exit_code, 0);
    }
    unsetenv("VELDRIX_SAUCE");
    const PngImage png = ReadPng(dir / "bin.png");
    EXPECT_EQ(png.width, c.columns * 9);
    EXPECT_EQ(png.height, 480U / c.columns * 16);  // 480 cells
    EXPECT_EQ(ReadFile(dir / "bin.bin"), cells);   // the same cells, whole rows either way
  }
}

// A record's font is drawn at its height; --font wins over it, and a name not known is noted.
TEST_F(Render, TheFontComesFromTheOptionThenTheRecord) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  struct Case {
    std::string font;
    std::vector<std::string> options;
    uint32_t cell_height;
    std::string note;
  };
  const std::string unknown =
      "veldrix: 'wide.ans' asks for the font 'Amiga Topaz 1', which veldrix does not know: drawn in the default "
      "font\n";
  // The picture has two rows with or without its record, so its height is twice the cell height
  // and shows which font was used: 32, 28 or 16 pixels. A name that is not known is no failure:
  // the status stays 0, a note goes to stderr and the default font is used. The note is absent
  // when --font settles the matter or the record is ignored.
  const std::vector<Case> cases = {
      {"IBM VGA", {"--sauce"}, 16, ""},
      {"IBM VGA 437", {"--sauce"}, 16, ""},
      {"IBM EGA", {"--sauce"}, 14, ""},
      {"IBM VGA50 865", {"--sauce"}, 8, ""},
      {"IBM EGA", {}, 14, ""},
      {"IBM EGA", {"--no-sauce"}, 16, ""},
      {"IBM EGA", {"--sauce", "--font", "IBM VGA50"}, 8, ""},
      {"IBM VGA50", {"--font=IBM VGA"}, 16, ""},
      {"Amiga Topaz 1", {"--sauce"}, 16, unknown},
      {"Amiga Topaz 1", {"--sauce", "--font", "IBM EGA 850"}, 14, ""},
      {"Amiga Topaz 1", {"--no-sauce"}, 16, ""},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "wide.ans", WideAnsi(0x01, c.font));
    std::vector<std::string> args = {"--render", "wide.ans", "--output", "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.font + " " + args.back());
    const Result r = Veldrix(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.note);
    EXPECT_EQ(ReadPng(dir / "out.png").height, 2 * c.cell_height);
  }
}

// A console-data font's glyphs as they are stored.
std::vector<uint8_t> ConsoleDataGlyphs(const std::string& name) {
  // A font that cannot be read gives an empty list and no error of its own. In the test below that
  // makes the expected height 0, which no PNG has, so the case fails there and does not pass
  // unnoticed.
  const auto font = platform::psf::ReadFontFile(std::string(platform::psf::kConsoleFontFolder) + name + ".psf.gz");
  return font ? font->glyphs : std::vector<uint8_t>{};
}

// Each font draws console-data's glyphs: the other code pages as they are, the EGA's code page 437 as cp865's
// ROM font with the three characters in which code page 865 differs taken from cp850's, IBM's sister font.
// (The VGA's 8- and 16-line ones are checked against a peer renderer's.)
TEST_F(Render, EachFontDrawsItsConsoleDataGlyphs) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  struct Taken {
    uint8_t code;
    const char* font;
    uint8_t from;
  };
  struct Case {
    const char* name;
    const char* base;
    std::vector<Taken> taken;
  };
  // Each entry says which code to replace, the font to take the glyph from and its code in that
  // font. The codes differ where the two code pages put the same character in different places:
  // 9Bh is taken from BDh, but AFh from AFh.
  const std::vector<Taken> ega = {{0x9B, "cp850-8x14", 0xBD}, {0x9D, "cp850-8x14", 0xBE}, {0xAF, "cp850-8x14", 0xAF}};
  const std::vector<Case> cases = {
      {"IBM EGA", "cp865-8x14", ega},     {"IBM EGA 437", "cp865-8x14", ega}, {"IBM VGA 850", "cp850-8x16", {}},
      {"IBM VGA 857", "cp857-8x16", {}},  {"IBM VGA 865", "cp865-8x16", {}},  {"IBM VGA 866", "cp866-8x16", {}},
      {"IBM VGA50 850", "cp850-8x8", {}}, {"IBM VGA50 857", "cp857-8x8", {}}, {"IBM VGA50 865", "cp865-8x8", {}},
      {"IBM EGA 850", "cp850-8x14", {}},  {"IBM EGA 857", "cp857-8x14", {}},  {"IBM EGA 865", "cp865-8x14", {}},
  };
  // Every code in grey on black, 128 to a row.
  std::string cells;
  // Appending a braced list of two chars adds both of them even when the code is 0, where a C
  // string would end.
  for (int code = 0; code < 256; ++code) cells += {static_cast<char>(code), '\x07'};
  WriteFile(dir / "all.bin", cells);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> expected = ConsoleDataGlyphs(c.base);
    ASSERT_EQ(expected.size() % 256, 0u);
    const size_t height = expected.size() / 256;
    for (const Taken& t : c.taken) {
      const std::vector<uint8_t> other = ConsoleDataGlyphs(t.font);
      ASSERT_EQ(other.size(), expected.size());
      // Each one taken is another glyph than the base font's.
      EXPECT_FALSE(std::equal(other.begin() + t.from * height, other.begin() + (t.from + 1) * height,
                              expected.begin() + t.code * height));
      std::copy_n(other.begin() + t.from * height, height, expected.begin() + t.code * height);
    }
    const Result r = Veldrix(
        {"--render", "all.bin", "--output", "out.png", "--columns", "128", "--font-width", "8", "--font", c.name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const PngImage png = ReadPng(dir / "out.png");
    ASSERT_EQ(png.width, 128u * 8);
    ASSERT_EQ(png.height, 2 * height);
    std::vector<uint8_t> drawn(expected.size());
    for (uint32_t y = 0; y < png.height; ++y) {
      for (uint32_t x = 0; x < png.width; ++x) {
        const size_t code = y / height * 128 + x / 8;
        if (png.At(x, y) != 0) drawn[code * height + y % height] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    for (size_t code = 0; code < 256; ++code) {
      EXPECT_TRUE(std::equal(drawn.begin() + code * height, drawn.begin() + (code + 1) * height,
                             expected.begin() + code * height))
          << "code " << code;
    }
  }
}

TEST_F(Render, VeldrixFontStandsForTheDefaultFontUnlessTheOptionNamesIt) {
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  // A PSF 1 font of 256 glyphs of 16 lines, every pixel lit: a space draws as a block.
  std::string lit = {'\x36', '\x04', '\0', '\x10'};
  lit += std::string(256 * 16, '\xFF');
  WriteFile(dir / "lit.psf", lit);
  WriteFile(dir / "pic.ans", " ");
  struct Case {
    std::vector<std::string> options;
    uint32_t top_left;
  };
  // In the custom font even a space is solid, so the top left pixel has the text grey, AAAAAA.
  // With --font the named font is used although the variable is still set, and its space is blank,
  // so the pixel is 0.
  const std::vector<Case> cases = {
      {{}, 0xAAAAAA},
      {{"--font", "IBM VGA"}, 0},
  };
  setenv("VELDRIX_FONT", (dir / "lit.psf").c_str(), 1);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--render", "pic.ans", "--output", "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    const Result r = Veldrix(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadPng(dir / "out.png").At(0, 0), c.top_left);
  }
  unsetenv("VELDRIX_FONT");
}

TEST_F(Render, FontOptionErrorsAndList) {
  WriteFile(dir / "pic.ans", "X");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Wrong command lines end with status 2, unlike files that cannot be handled, which give 1. The
  // last case shows that --font with a real font name does nothing by itself; only "list" works
  // without --render.
  const std::vector<Case> cases = {
      {{"--render", "pic.ans", "--output", "out.png", "--font", "IBM VGA25"},
       "veldrix: --font takes a font's SAUCE name ('veldrix --font list' shows them), not 'IBM VGA25'\n"},
      {{"--render", "pic.ans", "--output", "out.bin", "--font", "IBM EGA"},
       "veldrix: --font goes with a .png output\n"},
      {{"--font", "IBM EGA"}, "veldrix: --output and --columns go with --render FILE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = Veldrix(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(Names(), (std::set<std::string>{"pic.ans"}));
  }
  const Result list = Veldrix({"--font", "list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_NE(list.out.find("IBM VGA         8x16, code page 437\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("IBM VGA50 437   8x8, code page 437\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("IBM EGA 865     8x14, code page 865\n"), std::string::npos) << list.out;
  // There is one line for each name and no heading, so this count has to change whenever a font
  // name is added or removed. The checks above also fix the layout, in which the name is padded to
  // 16 characters.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 16);
}

TEST_F(Render, SauceOutAppendsABinaryTextRecord) {
  WriteFile(dir / "wide.ans", WideAnsi());
  ASSERT_EQ(Veldrix({"--render", "wide.ans", "--output", "out.bin", "--sauce", "--sauce-out"}).exit_code, 0);
  const std::string out = ReadFile(dir / "out.bin");
  // Two rows of 132 cells are 528 bytes, then come the end mark 1Ah and the 128-byte record. The
  // size stored in the record must be 528, the cells alone, without the mark and the record.
  ASSERT_EQ(out.size(), 528U + 1 + 128);
  EXPECT_EQ(out[528], '\x1A');
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  const std::optional<sauce::SauceRecord> record = sauce::ReadSauceRecord(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->data_type, sauce::data_type::kBinaryText);
  EXPECT_EQ(sauce::BinaryTextColumns(*record), 132);
  EXPECT_EQ(sauce::FileSize(*record), 528U);
  // The source record was made with flags of 0, yet the new one must say iCE colours. Title,
  // author and date, on the other hand, are carried over from the source.
  EXPECT_TRUE(sauce::HonouredFlags(*record)->ice_colours);
  EXPECT_EQ(sauce::FieldText(record->title), "wide");
  EXPECT_EQ(sauce::FieldText(record->author), "artist");
  EXPECT_EQ(sauce::DateText(*record), "1998-08-15");
  // Our own reader takes the width back: the output renders as it was drawn.
  ASSERT_EQ(Veldrix({"--render", "out.bin", "--output", "again.bin", "--sauce"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "again.bin"), out.substr(0, 528));

  // A source without a record gives blank text fields and today's date.
  WriteFile(dir / "pic.bin", std::string(320, '\x07'));
  ASSERT_EQ(Veldrix({"--render", "pic.bin", "--output", "out.bin", "--columns", "160", "--sauce-out"}).exit_code, 0);
  const std::string bare = ReadFile(dir / "out.bin");
  ASSERT_EQ(bare.size(), 320U + 129);
  const auto bare_record =
      sauce::ReadSauceRecord(std::span(reinterpret_cast<const uint8_t*>(bare.data()), bare.size()));
  ASSERT_TRUE(bare_record);
  EXPECT_EQ(sauce::BinaryTextColumns(*bare_record), 160);
  EXPECT_EQ(sauce::FieldText(bare_record->title), "");
  // The date is that of the run, so the test can only ask that it decodes as a valid one, not
  // compare it with a fixed value.
  EXPECT_TRUE(sauce::DecodeDate(bare_record->date));

  struct Refused {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // BinaryText stores half the width in one byte. An odd width such as 81 has no whole half, and
  // 512 would need 256, one more than a byte holds, so the widest is 2 x 255 = 510. Both runs must
  // fail without leaving a file that lacks its record.
  const std::vector<Refused> refused = {
      {{"--columns", "81"},
       1,
       "veldrix: cannot give 'new.bin' a SAUCE record: BinaryText keeps an even width up to 510 columns, not 81\n"},
      {{"--columns", "512"},
       1,
       "veldrix: cannot give 'new.bin' a SAUCE record: BinaryText keeps an even width up to 510 columns, not 512\n"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"--render", "wide.ans", "--output", "new.bin", "--sauce-out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Veldrix(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
  }
  const Result png = Veldrix({"--render", "wide.ans", "--output", "new.png", "--sauce-out"});
  EXPECT_EQ(png.exit_code, 2);
  EXPECT_EQ(png.err, "veldrix: --sauce-out goes with a .bin output\n");
  EXPECT_FALSE(fs::exists(dir / "new.png"));
}

using Info = Render;

TEST_F(Info, EveryFieldAsTextAndAsJson) {
  // Code page 437 in the title, a quote and a backslash in the author, two comment lines, flags and a font.
  std::string record = test_support::TypedRecord(test_support::SauceRecordBytes("caf\x82 \x01", "a \"b\\\"", 2), 1, 1,
                                                 132, 0x13, "IBM VGA");
  // The fields are patched in place at their fixed offsets: the group at byte 62 and the file size
  // at byte 90. As the size is stored low byte first, 10h 27h is 2710h, or 10,000. It need not
  // match the real file, since --info prints what the record says.
  record.replace(62, 5, "group");
  record[90] = '\x10';
  record[91] = '\x27';
  // A comment line takes exactly 64 bytes. The first is 8 characters and 56 spaces, the second 5
  // and 59 zero bytes, so the test covers both kinds of padding. Neither may appear in the printed
  // text.
  std::string comments =
      "COMNT" + std::string("line one") + std::string(56, ' ') + std::string("\x03 two") + std::string(59, '\0');
  WriteFile(dir / "art.ans", "art\x1A" + comments + record);
  WriteFile(dir / "plain.ans", "plain");
  WriteFile(dir / "pic.bin", std::string(160, '\x07') +
                                 test_support::TypedRecord(test_support::SauceRecordBytes("bin", "b"), 5, 80, 0, 0x08));

  // The expected text also fixes how several files are separated: one blank line between them and
  // none after the last. The flags value 19 is 1 + 2 + 16: iCE colours, 8 pixels and square
  // pixels. Bytes of code page 437 come out as UTF-8, so 82h is é, 01h is ☺ and 03h is ♥.
  const Result text = Veldrix({"--info", "art.ans", "plain.ans", "pic.bin"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            "file: art.ans\n"
            "colours: 16 colours\n"
            "version: 00\n"
            "title: café ☺\n"
            "author: a \"b\\\"\n"
            "group: group\n"
            "date: 1998-08-15\n"
            "file size: 10000\n"
            "data type: 1 Character\n"
            "file type: 1 ANSi\n"
            "tinfo1: 132 (width)\n"
            "tinfo2: 0 (lines)\n"
            "tinfo3: 0\n"
            "tinfo4: 0\n"
            "flags: 19 (iCE colours, letter spacing 8 pixels, aspect square pixels)\n"
            "font: IBM VGA\n"
            "comments: 2\n"
            "comment: line one\n"
            "comment: ♥ two\n"
            "\n"
            "file: plain.ans\n"
            "colours: 16 colours\n"
            "no SAUCE record\n"
            "\n"
            "file: pic.bin\n"
            "colours: 16 colours\n"
            "version: 00\n"
            "title: bin\n"
            "author: b\n"
            "group: \n"
            "date: 1998-08-15\n"
            "file size: 0\n"
            "data type: 5 BinaryText\n"
            "file type: 80 (width 160)\n"
            "tinfo1: 0\n"
            "tinfo2: 0\n"
            "tinfo3: 0\n"
            "tinfo4: 0\n"
            "flags: 8 (blinking, letter spacing none given, aspect stretched as a CRT shows it)\n"
            "font: \n"
            "comments: 0\n");

  // The JSON form gives one object a line, so a caller can read the output line by line. A field
  // that does not apply is null, such as the width of an ANSi record, and a file without a record
  // has null for the whole of "sauce".
  const Result json = Veldrix({"--info", "--json", "art.ans", "plain.ans"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"file\":\"art.ans\",\"colours\":\"16 colours\",\"version\":\"00\",\"title\":\"café ☺\",\"author\":\"a "
            "\\\"b\\\\\\\"\","
            "\"group\":\"group\",\"date\":\"1998-08-15\",\"file_size\":10000,\"data_type\":1,"
            "\"data_type_name\":\"Character\",\"file_type\":1,\"file_type_name\":\"ANSi\",\"width\":null,"
            "\"tinfo\":[{\"value\":132,\"meaning\":\"width\"},{\"value\":0,\"meaning\":\"lines\"},"
            "{\"value\":0,\"meaning\":null},{\"value\":0,\"meaning\":null}],\"flags\":19,\"ice_colours\":true,"
            "\"letter_spacing\":\"8 pixels\",\"aspect\":\"square pixels\",\"font\":\"IBM VGA\",\"comment_count\":2,"
            "\"comments\":[\"line one\",\"♥ two\"]}\n"
            "{\"file\":\"plain.ans\",\"colours\":\"16 colours\",\"sauce\":null}\n");
  // Each line parses as JSON on its own.
  WriteFile(dir / "lines.json", json.out);
  EXPECT_EQ(
      std::system(
          ("python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' " + (dir / "lines.json")).c_str()),
      0);

  // One unreadable file makes the status 1, but the files before it are still reported on stdout.
  // The matching stderr text is checked further down, after two more runs, and belongs to this
  // run.
  const Result missing = Veldrix({"--info", "plain.ans", "gone.ans"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "file: plain.ans\ncolours: 16 colours\nno SAUCE record\n");

  // The colour depth is the picture's: its own 24-bit colours, or the 16 of text mode.
  WriteFile(dir / "deep.ans", "\x1b[1;10;20;30tA");
  WriteFile(dir / "deep.tnd", std::string("\x18TUNDRA24", 9) + "A");
  EXPECT_EQ(Veldrix({"--info", "deep.ans"}).out, "file: deep.ans\ncolours: 24-bit colours\nno SAUCE record\n");
  EXPECT_EQ(Veldrix({"--info", "--json", "deep.tnd"}).out,
            "{\"file\":\"deep.tnd\",\"colours\":\"24-bit colours\",\"sauce\":null}\n");
  EXPECT_EQ(missing.err, "veldrix: cannot read 'gone.ans': No such file or directory\n");

  // Both are wrong command lines and so give 2: --info needs at least one file, and --json does
  // not stand alone.
  EXPECT_EQ(Veldrix({"--info"}).exit_code, 2);
  EXPECT_EQ(Veldrix({"--json", "plain.ans"}).exit_code, 2);
}

TEST_F(Info, JsonNamesTheFileAsItIsCalledAndTextShowsItsGlyphs) {
  struct Case {
    std::string name;
    std::string text;  // the text form's first line
    std::string json;  // the JSON line up to the record
  };
  // In the text form a control byte in a name appears as its code page 437 glyph, so a line break
  // or an escape cannot disturb the listing or the terminal. JSON escapes it. A name that is not
  // valid UTF-8 cannot be kept exactly in a JSON string, so that line adds "file_hex" with the raw
  // bytes, in which e9 and ff can be seen.
  const std::vector<Case> cases = {
      {"new\nline.ans", "file: new◙line.ans", R"({"file":"new\u000aline.ans")"},
      {"tab\t\"q\\\x1b[0m.ans", "file: tab○\"q\\←[0m.ans", R"({"file":"tab\u0009\"q\\\u001b[0m.ans")"},
      {"café.ans", "file: café.ans", R"({"file":"café.ans")"},
      {"latin\xe9\xff.ans", "file: latinΘ\u00a0.ans",
       R"({"file":"latinΘ)"
       "\u00a0"
       R"(.ans","file_hex":"6c6174696ee9ff2e616e73")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(dir / c.name, "plain");
    const Result text = Veldrix({"--info", c.name});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, c.text + "\ncolours: 16 colours\nno SAUCE record\n");
    const Result json = Veldrix({"--info", "--json", c.name});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, c.json + ",\"colours\":\"16 colours\",\"sauce\":null}\n");
    // A script finds the file by the name the line gives, its bytes from file_hex where there is one.
    WriteFile(dir / "line.json", json.out);
    // The script is passed in double quotes, so it uses only single quotes itself. It works on
    // bytes throughout, because one of the names is not valid UTF-8, and its exit status says
    // whether the name taken from the JSON line leads to a real file.
    const std::string find =
        "import json,os,sys; r=json.loads(open(sys.argv[1]).read()); "
        "n=bytes.fromhex(r['file_hex']) if 'file_hex' in r else r['file'].encode(); "
        "sys.exit(0 if os.path.isfile(os.path.join(sys.argv[2].encode(), n)) else 1)";
    const std::string command = "python3 -c \"" + find + "\" " + dir / "line.json" + " " + dir.path().string();
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

// An XBin header, then `rest` (palette, font and raw cells).
std::string XbinFile(uint16_t width, uint16_t height, uint8_t font_height, uint8_t flags, const std::string& rest) {
  // The header is 11 bytes: the signature with its 1Ah, width and height with the low byte first,
  // the glyph height and the flags. A width of 80 is written as 50 00. The helper does not compare
  // `rest` with the flags, so a caller can also build a file that is cut short.
  std::string file = "XBIN\x1a";
  for (const uint16_t v : {width, height}) {
    file.push_back(static_cast<char>(v & 0xFF));
    file.push_back(static_cast<char>(v >> 8));
  }
  file.push_back(static_cast<char>(font_height));
  file.push_back(static_cast<char>(flags));
  return file + rest;
}

// The bits of the flag byte in an XBin header. The first two announce blocks that must follow the
// header, palette before font; the last goes together with the font bit and means 512 glyphs in
// place of 256.
constexpr uint8_t kPalette = 0x01, kFont = 0x02, kNonBlink = 0x08, kFont512 = 0x10;

TEST_F(Render, XbinAndPcboardCells) {
  // clang-format off
  WriteFile(dir / "pic.xb", XbinFile(3, 2, 16, 0, "a\x01" "b\x02" "c\x03" "d\x04" "e\x05" "f\x06"));
  // clang-format on
  WriteFile(dir / "pic.pcb", "@X1Fgone@CLS@@X4Ea@POS@\r\n\x1b[1mb");
  WriteFile(dir / "xbin.ans", XbinFile(1, 1, 16, 0, "z\x07"));  // the signature decides, not the name
  struct Case {
    const char* file;
    std::string cells;
  };
  // In the PCBoard file @CLS@ removes "gone", and @X4E gives the rest attribute 4Eh. @POS@ has no
  // number, so it stays as text. Bold adds the bright bit, which 4Eh already has, so "b" keeps the
  // same attribute. The XBin rows are as wide as their header says, three cells, and are not
  // padded to 80.
  const std::vector<Case> cases = {
      {"pic.xb",
       "a\x01"
       "b\x02"
       "c\x03"
       "d\x04"
       "e\x05"
       "f\x06"},
      {"pic.pcb", Cells("a@POS@", '\x4e') + Cells("b", '\x4e')},
      {"xbin.ans", "z\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Veldrix({"--render", c.file, "--output", "out.bin"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.bin"), c.cells);
  }
}

// --columns takes any width from 1 column up, for every format: art 40 columns wide exists.
TEST_F(Render, NarrowWidthsForEveryFormat) {
  WriteFile(dir / "pic.ans", std::string(40, 'x') + "y");
  WriteFile(dir / "pic.pcb", "@X1Fabc");
  // clang-format off
  WriteFile(dir / "pic.bin", "a\x01" "b\x02" "c\x03");
  WriteFile(dir / "pic.xb", XbinFile(3, 1, 16, 0, "a\x01" "b\x02" "c\x03"));
  WriteFile(dir / "PIC.ADF", std::string(4289, '\0') + "a\x01" "b\x02" "c\x03");
  struct Case {
    const char* file;
    const char* columns;
    std::string cells;
  };
  // BIN, XBin and ADF have the same three cells recut into three rows of one, so their bytes do
  // not change. The PCBoard text at 2 columns wraps after "ab", and the second row is "c" and one
  // blank cell, 8 bytes in total.
  const std::vector<Case> cases = {
      {"pic.ans", "40", Cells(std::string(40, 'x'), '\x07', 40) + Cells("y", '\x07', 40)},
      {"pic.pcb", "2", "a\x1f" "b\x1f" "c\x1f" + std::string(2, '\0')},
      {"pic.bin", "1", "a\x01" "b\x02" "c\x03"},
      {"pic.xb", "1", "a\x01" "b\x02" "c\x03"},
      {"PIC.ADF", "1", "a\x01" "b\x02" "c\x03"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Veldrix({"--render", c.file, "--output", "out.bin", "--columns", c.columns});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.bin"), c.cells);
  }
}

TEST_F(Render, AnXbinPngHasItsOwnFontPaletteAndBlink) {
  // Colour 1 is a pink; the top left pixel of 'A' is lit, and of the second 256 glyphs' 'A' when there are 512.
  std::string palette(48, '\0');
  // The palette has three bytes for each colour and no byte in front, so colour 1 starts at byte
  // 3: 63, 0, 21 becomes 255, 0, 85. In the 512-glyph font the second 'A' is number 256 + 65 =
  // 321, at byte 2,568 with 8 lines a glyph, and the first 'A' stays blank.
  palette[3] = 63;
  palette[5] = 21;
  std::string font(256 * 8, '\0');
  font['A' * 8] = static_cast<char>(0x80);
  std::string font512(512 * 8, '\0');
  font512[(256 + 'A') * 8] = static_cast<char>(0x80);
  // clang-format off
  WriteFile(dir / "own.xb", XbinFile(2, 1, 8, kPalette | kFont, palette + font + "A\x01" " \x10"));
  // clang-format on
  WriteFile(dir / "blink.xb", XbinFile(1, 1, 8, kFont, font + std::string(" \xc0", 2)));
  WriteFile(dir / "ice.xb", XbinFile(1, 1, 8, kFont | kNonBlink, font + std::string(" \xc0", 2)));
  // clang-format off
  WriteFile(dir / "512.xb", XbinFile(2, 1, 8, kFont | kFont512, font512 + "A\x0f" "A\x07"));
  // clang-format on
  struct Pixel {
    uint32_t x, y;
    uint8_t r, g, b;
  };
  struct Case {
    const char* file;
    uint32_t width, height;
    std::vector<Pixel> pixels;
  };
  // A pixel entry is x, y and then the red, green and blue expected there. C0h is bit 7 plus
  // background 4: red at 170 when bit 7 means blink, and colour 12, 255, 85, 85, when it means
  // brightness. With 512 glyphs, 0Fh draws the lit second 'A' in the plain grey 170, and 07h draws
  // the blank first one.
  const std::vector<Case> cases = {
      {"own.xb", 16, 8, {{0, 0, 255, 0, 85}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {8, 0, 255, 0, 85}}},
      {"blink.xb", 8, 8, {{0, 0, 170, 0, 0}}},  // bit 7 blinks: its dark background, lit as a still frame is
      {"ice.xb", 8, 8, {{0, 0, 255, 85, 85}}},  // bit 7 is a bright background
      {"512.xb", 16, 8, {{0, 0, 170, 170, 170}, {8, 0, 0, 0, 0}}},  // bit 3 picks the glyph, not the brightness
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Veldrix({"--render", c.file, "--output", "out.png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const PngImage png = ReadPng(dir / "out.png");
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    for (const Pixel& p : c.pixels) EXPECT_TRUE(SameColour(png.At(p.x, p.y), p.r, p.g, p.b)) << p.x << "," << p.y;
  }
}

TEST_F(Render, WhatIsNoPictureHereFailsAndWritesNothing) {
  WriteFile(dir / "pic.tnd", "noise");
  // The flags announce a font of 256 x 16 = 4,096 bytes, and only 100 follow. Each file is tried
  // with both kinds of output, since the message and the absence of any file must not depend on
  // the format asked for.
  WriteFile(dir / "cut.xb", XbinFile(80, 25, 16, kFont, std::string(100, '\0')));
  struct Case {
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"pic.tnd", "veldrix: 'pic.tnd' is not a Tundra picture: it does not begin with the TUNDRA24 signature\n"},
      {"cut.xb",
       "veldrix: 'cut.xb' is not an XBin picture: its header, palette or font is cut short, or its width "
       "or font height is out of range\n"},
  };
  const std::set<std::string> before = Names();
  for (const Case& c : cases) {
    for (const char* output : {"out.bin", "out.png"}) {
      SCOPED_TRACE(std::string(c.file) + " " + output);
      const Result r = Veldrix({"--render", c.file, "--output", output});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(Names(), before);
    }
  }
}

// A BIN's SAUCE record and comment lines are never a row of the picture.
TEST_F(Render, ABinWithACommentLineKeepsItsRows) {
  std::string rows;
  for (int i = 0; i < 25 * 160; ++i) rows.push_back(static_cast<char>(i * 7));
  std::string record(128, '\0');
  record.replace(0, 7, "SAUCE00");
  // Byte 104 of the record is the number of comment lines. The 4,000 bytes of cells are 25 rows,
  // and the tail is 1 + 5 + 64 + 128 = 198 bytes. That is more than one row of 160, so a reader
  // that left the tail in would write a 26th row.
  record[104] = 1;
  // clang-format off
  WriteFile(dir / "pic.bin", rows + "\x1a" "COMNT" + std::string(64, 'c') + record);
  // clang-format on
  const Result r = Veldrix({"--render", "pic.bin", "--output", "out.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "out.bin") == rows);
}

// The pixels of each cell of a PNG, cells of 8 x `cell_height` pixels, row after row.
std::vector<std::vector<uint32_t>> CellPixels(const std::string& path, uint32_t cell_height, uint32_t& columns,
                                              uint32_t& rows) {
  // Pixels are gathered in reading order, so each cell ends up with 8 x cell_height values, line
  // by line, and two cells can be compared as vectors. At 80 columns and 16 lines, pixel (9, 17)
  // belongs to cell 1 x 80 + 1 = 81 and is value 9 in it. Pixels beyond the last whole cell are
  // left out, and the grid size comes back through the two references.
  std::vector<std::vector<uint32_t>> cells;
  const PngImage png = ReadPng(path);
  columns = png.width / 8;
  rows = png.height / cell_height;
  cells.resize(size_t(columns) * rows);
  for (uint32_t y = 0; y < rows * cell_height; ++y) {
    for (uint32_t x = 0; x < columns * 8; ++x) cells[size_t(y / cell_height) * columns + x / 8].push_back(png.At(x, y));
  }
  return cells;
}

// Debian's ansilove draws the same files: every cell of ours is its cell, pixel for pixel.
TEST_F(Render, XbinAndPcboardArtAgreeWithAPeerRendererCellByCell) {
  const std::string art = VELDRIX_SHARED_ART;
  const std::string peer = "/usr/bin/ansilove";
  if (!fs::exists(peer)) GTEST_SKIP() << "no peer renderer at " << peer << " (Debian's ansilove)";
  if (!fs::exists(kConsoleFont)) GTEST_SKIP() << "no console font at " << kConsoleFont;
  // Both files are looked for before anything is compared, so the test either covers the two of
  // them or is skipped as a whole.
  for (const char* name : {"bs-alove.xb", "bs-alove.pcb"}) {
    const std::string source = art + "/" + name;
    if (!fs::exists(source)) GTEST_SKIP() << "no " << source;
  }
  for (const char* name : {"bs-alove.xb", "bs-alove.pcb"}) {
    SCOPED_TRACE(name);
    const std::string source = art + "/" + name;
    const std::string theirs = dir / "peer.png";
    const std::string command = peer + " -o '" + theirs + "' '" + source + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Result r = Veldrix({"--render", source, "--output", "ours.png", "--font-width", "8"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    uint32_t their_columns = 0, their_rows = 0, our_columns = 0, our_rows = 0;
    const auto their_cells = CellPixels(theirs, 16, their_columns, their_rows);
    const auto our_cells = CellPixels(dir / "ours.png", 16, our_columns, our_rows);
    ASSERT_EQ(our_columns, 80u);
    ASSERT_EQ(their_columns, 80u);
    // These assertions must come before the loop, which indexes both lists with their_rows x 80.
    // The lower bound of 50 rows keeps an empty or broken peer image from passing as equal.
    ASSERT_GT(their_rows, 50u);
    ASSERT_EQ(our_rows, their_rows);
    size_t differences = 0;
    for (uint32_t cell = 0; cell < their_rows * 80; ++cell) {
      if (our_cells[cell] == their_cells[cell]) continue;
      ++differences;
      // A failure is added for each differing cell, so one run shows where the pictures part. Rows
      // and columns are counted from 1 here: cell 165 is reported as row 3, column 6.
      ADD_FAILURE() << "row " << cell / 80 + 1 << ", column " << cell % 80 + 1 << ": the pixels differ";
    }
    EXPECT_EQ(differences, 0u);
  }
}

using SauceSet = Render;

int64_t ModifiedNs(const std::string& path) {
  // The time is kept to the nanosecond in one signed 64-bit number, so a program that restored
  // only whole seconds would be noticed. If stat fails, the test is marked as failed and the time
  // comes out as 0.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TEST_F(SauceSet, FieldsAreSetByTheirJsonNamesAndWhatChangedIsPrinted) {
  const std::string art = "\x1B[1;31mart\r\n";
  WriteFile(dir / "pic.ans", art);
  // The modification time is set far in the past and to 5 nanoseconds past a second; the access
  // time is left alone by UTIME_OMIT. An old time makes any rewrite that does not restore it
  // visible, without waiting for the clock to move on.
  const timespec old_times[2] = {{0, UTIME_OMIT}, {946'684'800, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "pic.ans").c_str(), old_times, 0), 0);
  const int64_t old_time = ModifiedNs(dir / "pic.ans");

  // The value starts after the first "=" that follows the field name, and both forms of the option
  // are used. A line break inside the value separates comment lines. The title is given as UTF-8
  // and has to come back as it was, although the record keeps it in code page 437.
  const Result added = Veldrix({"--sauce-set", "title=Café", "--sauce-set=author=someone", "--sauce-set",
                                "date=20240229", "--sauce-set", "comments=one\ntwo", "pic.ans"});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_TRUE(added.out.starts_with("pic.ans: SAUCE record added\npic.ans: version: 00\n")) << added.out;
  EXPECT_NE(added.out.find("pic.ans: title: Café\n"), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("pic.ans: file size: " + std::to_string(art.size()) + "\n"), std::string::npos);
  // By default the edit must not change the file's time; only --touch, used further down, lets it
  // move on. The art itself must stay as it was, with 1Ah right after it.
  EXPECT_EQ(ModifiedNs(dir / "pic.ans"), old_time);
  EXPECT_EQ(ReadFile(dir / "pic.ans").substr(0, art.size() + 1), art + '\x1A');

  const Result changed = Veldrix({"--sauce-set", "title=Second", "--sauce-set", "ice_colours=false", "--sauce-set",
                                  "letter_spacing=9 pixels", "--sauce-set", "font=IBM VGA50", "pic.ans"});
  EXPECT_EQ(changed.exit_code, 0) << changed.err;
  // Only the fields that differ are printed, with old and new value. The three flag settings share
  // one byte, so they give one line: clearing iCE colours takes 1 away and 9-pixel spacing adds 4.
  EXPECT_EQ(changed.out,
            "pic.ans: title: Café -> Second\n"
            "pic.ans: flags: 1 (iCE colours, letter spacing none given, aspect none given) -> 4 (blinking, letter "
            "spacing 9 pixels, aspect none given)\n"
            "pic.ans: font:  -> IBM VGA50\n");
  const Result json = Veldrix({"--info", "--json", "pic.ans"});
  EXPECT_NE(json.out.find(R"("title":"Second","author":"someone","group":"","date":"2024-02-29","file_size":12)"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"("comment_count":2,"comments":["one","two"])"), std::string::npos) << json.out;
  EXPECT_EQ(Veldrix({"--sauce-set", "title=Second", "pic.ans"}).out, "pic.ans: unchanged\n");

  const Result removed = Veldrix({"--sauce-remove", "--touch", "pic.ans"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "pic.ans: SAUCE record removed\n");
  // Removal has to take away the end mark and the comment lines as well as the record, so that the
  // file is again the same bytes as before anything was added.
  EXPECT_EQ(ReadFile(dir / "pic.ans"), art);
  EXPECT_GT(ModifiedNs(dir / "pic.ans"), old_time);
  EXPECT_EQ(Veldrix({"--sauce-remove", "pic.ans"}).out, "pic.ans: no SAUCE record, unchanged\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"pic.ans"}));
}

TEST_F(SauceSet, AFileThatFailsGivesExitStatusOneAndTheOthersAreWritten) {
  WriteFile(dir / "a.ans", "a");
  WriteFile(dir / "b.bin", std::string(160, 'b'));
  // The failing file comes first on purpose: the two after it must still be written, though the
  // status is 1. The same width goes to different places, tinfo1 for an ANSI file and the file
  // type, as 160 / 2 = 80, for a BIN.
  const Result r = Veldrix({"--sauce-set", "width=160", "gone.ans", "a.ans", "b.bin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veldrix: could not open 'gone.ans': No such file or directory\n");
  EXPECT_NE(r.out.find("a.ans: tinfo1: 160 (width)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("b.bin: file type: 80 (width 160)\n"), std::string::npos) << r.out;

  const Result odd = Veldrix({"--sauce-set", "width=161", "b.bin"});
  EXPECT_EQ(odd.exit_code, 1);
  EXPECT_EQ(odd.err, "veldrix: b.bin: a BinaryText width is even, 2 to 510\n");
  // The smallest picture of its kind: an 11-byte header for one cell, and that cell's two bytes.
  // The length is given because the header contains zeros. An XBin record has no flags, so the
  // setting is refused, and the size must still be 13, without a mark or a record added.
  WriteFile(dir / "x.xb", std::string("XBIN\x1A\x01\x00\x01\x00\x10\x00"
                                      "A\x07",
                                      13));
  const Result no_flags = Veldrix({"--sauce-set", "aspect=square", "x.xb"});
  EXPECT_EQ(no_flags.exit_code, 1);
  EXPECT_EQ(no_flags.err, "veldrix: x.xb: aspect: this record's type has no flags or font\n");
  EXPECT_EQ(ReadFile(dir / "x.xb").size(), 13u);
}

TEST_F(SauceSet, UsageErrorsWriteNothing) {
  WriteFile(dir / "a.ans", "a");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each of these is refused with status 2, and a.ans is read again after each run to show that
  // nothing was written. The title of 36 characters is one over the limit, and the date has a
  // month of 13.
  const Case cases[] = {
      {{"--sauce-set", "title=x"},
       "veldrix: --sauce-set (or --sauce-remove) takes one FILE or more, and no other options but --touch\n"},
      {{"--sauce-set", "title", "a.ans"}, "veldrix: --sauce-set: --sauce-set takes FIELD=VALUE, not 'title'\n"},
      {{"--sauce-set", "date=20241301", "a.ans"}, "veldrix: --sauce-set: date takes a calendar date as CCYYMMDD\n"},
      {{"--sauce-set", "title=" + std::string(36, 't'), "a.ans"},
       "veldrix: --sauce-set: title takes at most 35 characters\n"},
      {{"--sauce-set", "font=Comic", "a.ans"}, "veldrix: --sauce-set: font takes a name of --font list, or nothing\n"},
      {{"--sauce-set", "title=\u4e00", "a.ans"},
       "veldrix: --sauce-set: title: a character that code page 437 has not\n"},
      {{"--sauce-set", "file_size=1", "a.ans"}, "veldrix: --sauce-set: file_size is written from the file itself\n"},
      {{"--sauce-set", "title=a", "--sauce-set", "title=b", "a.ans"}, "veldrix: --sauce-set: title is set twice\n"},
      {{"--sauce-set", "title=a", "--sauce-remove", "a.ans"},
       "veldrix: --sauce-set (or --sauce-remove) takes one FILE or more, and no other options but --touch\n"},
      {{"--touch", "a.ans"}, "veldrix: --touch goes with --sauce-set or --sauce-remove\n"},
  };
  for (const Case& c : cases) {
    const Result r = Veldrix(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir / "a.ans"), "a") << c.err;
  }
}

}  // namespace

namespace check_pack {

// `data`, its 1Ah and a record saying so: a picture that keeps every rule of the check.
std::string Sauced(const std::string& data, std::string record = test_support::SauceRecordBytes("t", "a"),
                   uint32_t file_size = UINT32_MAX) {
  // UINT32_MAX stands for "use the real length", so that a caller can also pass a wrong size on
  // purpose. The number is written to bytes 90 to 93 of the record, low byte first: for the 8
  // bytes of `good` they are 08 00 00 00. The record is taken by value, so the caller's copy is
  // not changed.
  const uint32_t size = file_size == UINT32_MAX ? static_cast<uint32_t>(data.size()) : file_size;
  for (int i = 0; i < 4; ++i) record[size_t(90 + i)] = static_cast<char>(size >> (8 * i));
  return data + '\x1A' + record;
}

}  // namespace check_pack

// One pack holding a file for each rule of the check, and one with nothing in it: each finding is said once,
// naming its file, and only the name that is not 8.3 is a note.
TEST_F(Render, CheckListsEachFindingOfAPackOnce) {
  using check_pack::Sauced;
  const fs::path pack = dir / "pack";
  fs::create_directories(pack / "SUB");
  fs::create_directory(dir / "bare");
  const std::string good = "\x1b[0mhi\r\n";
  // GOOD.ANS and COPY.ANS have the same bytes; CLASH.ANS and clash.ans differ in content, so that
  // pair is reported only for its name. Each pair gives one finding, at the later name. The two
  // spellings need a file system that tells upper and lower case apart.
  WriteFile(pack / "GOOD.ANS", Sauced(good));
  WriteFile(pack / "COPY.ANS", Sauced(good));
  WriteFile(pack / "CLASH.ANS", Sauced("one\r\n"));
  WriteFile(pack / "clash.ans", Sauced("two\r\n"));
  WriteFile(pack / "SUB" / "NOSAUCE.ANS", "plain\r\n");
  // Each file breaks one rule by a small margin. The record here says 7 for 6 bytes of data,
  // WIDE.ANS has 81 characters for 80 columns, TALL.ANS passes the viewer's 25,907 rows by one
  // line break, and PART.BIN has 170 bytes where a row of 80 columns takes 160.
  WriteFile(pack / "SIZE.ANS", Sauced("size\r\n", test_support::SauceRecordBytes("t", "a"), 7));
  WriteFile(pack / "WIDE.ANS", Sauced(std::string(81, 'x') + "\r\n"));
  WriteFile(pack / "TALL.ANS", Sauced(std::string(25908, '\n')));
  WriteFile(pack / "PART.BIN", Sauced(std::string(170, '\x07'),
                                      test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 5, 40)));
  // An XBin whose font is announced and missing.
  WriteFile(pack / "BROKEN.XB", Sauced(std::string("XBIN\x1A\x50\x00\x01\x00\x10\x02", 11),
                                       test_support::TypedRecord(test_support::SauceRecordBytes("t", "a"), 6, 0)));
  WriteFile(pack / "CTL\x01.ANS", Sauced("ctl\r\n"));
  WriteFile(pack / "EMPTY.ANS", "");
  WriteFile(pack / "FILE_ID.DIZ", "fits\r\n" + std::string(46, 'd') + "\r\n");
  WriteFile(dir / "OUT.ANS", Sauced("out\r\n"));
  // Each line is a number, a tab and a path relative to the pack. The three entries cover a file
  // inside the pack, one that exists outside it and one that does not exist. The last two are not
  // met while walking the folder, so they are expected after the folder's own findings.
  WriteFile(pack / "VELDRIX.TAG", "1\tGOOD.ANS\n1\t../OUT.ANS\n2\tGONE.ANS\n");

  const Result text = Veldrix({"--check", "pack", "bare"});
  EXPECT_EQ(text.exit_code, 1) << text.err;
  // The order is part of the check. Names are sorted by their bytes, so "clash.ans" in lower case
  // follows the capitals. An empty file gets only that finding and not a missing record as well.
  // The pack named "bare" comes last, with its own missing FILE_ID.DIZ.
  EXPECT_EQ(text.out,
            "pack/BROKEN.XB: error: does not load as a picture\n"
            "pack/CTL\u263a.ANS: error: name holds a control byte\n"
            "pack/CTL\u263a.ANS: note: name is not 8.3 (a note, not an error)\n"
            "pack/EMPTY.ANS: error: empty file\n"
            "pack/FILE_ID.DIZ: error: line 2 is over 45 columns\n"
            "pack/GOOD.ANS (tagged): error: the same bytes as pack/COPY.ANS\n"
            "pack/PART.BIN: error: BIN of 170 bytes is no whole number of 80-column rows\n"
            "pack/SIZE.ANS: error: SAUCE FileSize is 7, the data is 6 bytes\n"
            "pack/SUB/NOSAUCE.ANS: error: no SAUCE record\n"
            "pack/TALL.ANS: error: taller than the viewer's 25907 rows: it would be cut short\n"
            "pack/WIDE.ANS: error: ANSI wider than 80 columns (its SAUCE width, else 80)\n"
            "pack/clash.ans: error: name clashes with pack/CLASH.ANS where case is folded\n"
            "pack/../OUT.ANS (tagged): error: tagged file outside the start directory\n"
            "pack/GONE.ANS (tagged): error: cannot be read: No such file or directory\n"
            "bare/FILE_ID.DIZ: error: the pack has no FILE_ID.DIZ\n");

  const Result json = Veldrix({"--check", "--json", "pack"});
  EXPECT_EQ(json.exit_code, 1) << json.err;
  WriteFile(dir / "lines.json", json.out);
  // Each line is a JSON object; the file, the rule and its severity of each, in order.
  const Result rules = [&] {
    WriteFile(dir / "rules.py",
              "import json,sys\n"
              "for l in open(sys.argv[1]):\n"
              "  f=json.loads(l); print(f.get('file_hex', f['file']), f['tagged'], f['rule'], f['severity'])\n");
    // The members of a braced list are evaluated from left to right, so the script has finished
    // writing rules.txt before it is read. The first member is the raw result of std::system, of
    // which only 0 is tested.
    return Result{
        std::system(
            ("python3 " + (dir / "rules.py") + " " + (dir / "lines.json") + " > " + (dir / "rules.txt")).c_str()),
        ReadFile(dir / "rules.txt"), ""};
  }();
  EXPECT_EQ(rules.exit_code, 0);
  EXPECT_EQ(rules.out,
            "pack/BROKEN.XB False does-not-load error\n"
            "pack/CTL\x01.ANS False control-byte error\n"
            "pack/CTL\x01.ANS False not-8.3 note\n"
            "pack/EMPTY.ANS False empty error\n"
            "pack/FILE_ID.DIZ False diz-columns error\n"
            "pack/GOOD.ANS True same-bytes error\n"
            "pack/PART.BIN False partial-row error\n"
            "pack/SIZE.ANS False file-size error\n"
            "pack/SUB/NOSAUCE.ANS False no-sauce error\n"
            "pack/TALL.ANS False cut-short error\n"
            "pack/WIDE.ANS False too-wide error\n"
            "pack/clash.ans False case-clash error\n"
            "pack/../OUT.ANS True outside error\n"
            "pack/GONE.ANS True unreadable error\n");
  EXPECT_NE(
      json.out.find("{\"file\":\"pack/SIZE.ANS\",\"tagged\":false,\"rule\":\"file-size\",\"severity\":\"error\","
                    "\"message\":\"SAUCE FileSize is 7, the data is 6 bytes\",\"file_size\":7,\"data_bytes\":6}\n"),
      std::string::npos)
      << json.out;

  // A pack that keeps every rule has nothing to say; a name that is not 8.3 alone is a note.
  const fs::path clean = dir / "clean";
  fs::create_directory(clean);
  WriteFile(clean / "FILE_ID.DIZ", "a pack\r\n");
  WriteFile(clean / "GOOD.ANS", Sauced(good));
  // Notes do not count as failures: a name that is not 8.3 is printed, but the status stays 0. A
  // folder that does not exist gives 1, and --check together with --render is a wrong command line
  // and gives 2.
  EXPECT_EQ(Veldrix({"--check", "clean"}).exit_code, 0);
  WriteFile(clean / "longername.ans", Sauced("long\r\n"));
  const Result noted = Veldrix({"--check", "clean"});
  EXPECT_EQ(noted.exit_code, 0);
  EXPECT_EQ(noted.out, "clean/longername.ans: note: name is not 8.3 (a note, not an error)\n");
  EXPECT_EQ(Veldrix({"--check", "nosuch"}).exit_code, 1);
  EXPECT_EQ(Veldrix({"--check", "--render", "x"}).exit_code, 2);
}

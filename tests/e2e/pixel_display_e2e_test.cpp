// veldrix in a pseudo-terminal that answers, or does not answer, the kitty graphics query: its output read
// back through libvterm for the cells and through a model of the graphics for the pixels, which must be the
// rasteriser's screen of those same cells.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "support/kitty_model.hpp"
#include "support/own_colour_art.hpp"
#include "support/sauce_files.hpp"
#include "text/cp437.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::PtySession;

using PixelTerminal = e2e::VeldrixTest;

// A cell of 9x16 pixels: the 720x400 screen fills 80x25 cells exactly.
constexpr const char* kAnswer = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;9t";
constexpr const char* kQuery = "\x1b_Gi=31,s=1,v=1,a=q";

char32_t CodePoint(const std::string& utf8) {
  const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(utf8[i])); };
  if (utf8.empty()) return U' ';
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  if (b(0) < 0xF0) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// The rasteriser's screen of the cells the terminal shows, in 24-bit RGB: the adapter in mode 3 holding them,
// in the blink phase given.
std::vector<uint8_t> RasterOfCells(const PtySession& s, std::string& problem, raster::BlinkPhase phase = {}) {
  platform::Vga vga;
  vga.cursor.shape = 0x2000;  // the program hides it
  const auto colour = [&](const e2e::Rgb& rgb) -> int {
    for (uint8_t i = 0; i < 16; ++i) {
      const platform::Rgb8 c = platform::Dac6To8(vga.ColourOf(i));
      if (c.r == rgb.red && c.g == rgb.green && c.b == rgb.blue) return i;
    }
    return -1;
  };
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const e2e::CellInfo cell = s.Cell(column + 1, row + 1);
      const auto character = cp437::FromUnicode(CodePoint(cell.text));
      const int fg = colour(cell.fg), bg = colour(cell.bg);
      if (bg > 7) {
        // A bright background: the program has turned blinking off.
        const uint8_t mode = vga.attributes.Register(platform::AttributeController::kModeControl);
        vga.attributes.SetRegister(platform::AttributeController::kModeControl,
                                   mode & ~platform::AttributeController::kBlinkEnable);
      }
      if (!character || fg < 0 || bg < 0 || (bg > 7 && cell.blink)) {
        problem = "cell " + std::to_string(column + 1) + "," + std::to_string(row + 1) + " is not a text mode cell";
        return {};
      }
      const size_t at = (size_t(row) * 80 + size_t(column)) * 2;
      vga.TextMemory()[at] = *character;
      vga.TextMemory()[at + 1] = static_cast<uint8_t>(fg | (bg & 7) << 4 | (cell.blink || bg > 7 ? 0x80 : 0));
    }
  }
  const raster::Image image = raster::DrawScreen(vga, phase);
  std::vector<uint8_t> rgb;
  for (const uint8_t pixel : image.pixels) {
    const platform::Rgb8 c = image.palette[pixel];
    rgb.insert(rgb.end(), {c.r, c.g, c.b});
  }
  return rgb;
}

// Where the pixels of the output so far differ from the rasteriser's screen of the cells, or "".
std::string PixelsDiffer(const PtySession& s) {
  test_support::KittyModel model(9, 16);
  model.Feed(s.Output());
  if (!model.Errors().empty()) return model.Errors().front();
  std::string problem;
  const std::vector<uint8_t> want = RasterOfCells(s, problem);
  if (!problem.empty()) return problem;
  const std::vector<uint8_t> got = model.Picture(720, 400);
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      return "the pixels differ first at x " + std::to_string(i / 3 % 720) + ", y " + std::to_string(i / 3 / 720);
    }
  }
  return "";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(PixelTerminal, ATerminalThatAnswersTheQueryGetsTheRasterisersPixelsAndNoImageIsLeft) {
  PtySession s(Options());
  s.Send(kAnswer);  // ahead of the device attributes reply, as such a terminal answers
  WaitStarted(s);
  s.Pump(300ms, 3s);
  EXPECT_EQ(PixelsDiffer(s), "") << s.Describe();

  // The bar moves down a row: two rows change, so at most two uploads, and the picture follows.
  const size_t before = s.Output().size();
  const size_t uploads = Count(s.Output(), "a=t,");
  s.SendKey(e2e::Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(6, 6).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  s.Pump(300ms, 3s);
  EXPECT_LE(Count(s.Output(), "a=t,") - uploads, 2u);
  EXPECT_LT(s.Output().size() - before, 16'000u);
  EXPECT_EQ(PixelsDiffer(s), "") << s.Describe();

  // Too small a window: the pictures go for the message; back to size, they return.
  s.Resize(60, 20);
  ASSERT_TRUE(s.WaitForText("veldrix needs a window of at least 80x25")) << s.Describe();
  s.Pump(200ms, 3s);
  {
    test_support::KittyModel model(9, 16);
    model.Feed(s.Output());
    EXPECT_TRUE(model.Placements().empty());
  }
  s.Resize(80, 25);
  s.Pump(300ms, 3s);
  EXPECT_EQ(PixelsDiffer(s), "") << s.Describe();

  s.SendKey(e2e::Key::kEsc);
  ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
  test_support::KittyModel model(9, 16);
  model.Feed(s.Output());
  EXPECT_TRUE(model.Errors().empty()) << model.Errors().front();
  EXPECT_TRUE(model.Images().empty());
  EXPECT_TRUE(model.Placements().empty());
}

TEST_F(PixelTerminal, ATerminalThatDoesNotAnswerGetsCellsOnlyUnlessAsked) {
  struct Run {
    const char* option;
    bool answers;
    bool queried;
    bool pixels;
  };
  const Run runs[] = {
      {nullptr, false, true, false},
      {"--graphics=auto", false, true, false},
      {"--graphics=kitty", false, true, true},
      {"--graphics=off", true, false, false},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.option != nullptr ? run.option : "no option");
    e2e::SessionOptions options = Options();
    if (run.option != nullptr) options.args.push_back(run.option);
    PtySession s(options);
    if (run.answers) s.Send(kAnswer);
    WaitStarted(s);
    s.Pump(200ms, 3s);
    EXPECT_EQ(s.Output().find(kQuery) != std::string::npos, run.queried);
    EXPECT_EQ(s.Output().find("\x1b_Ga=t,") != std::string::npos, run.pixels) << s.Describe();
    if (run.pixels) {
      EXPECT_EQ(PixelsDiffer(s), "") << s.Describe();
    }
    s.SendKey(e2e::Key::kEsc);
    ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
    ExpectRestored(s);
  }
}

TEST_F(PixelTerminal, ATerminalThatReadsTheQuerysFileGetsThePixelsThroughFilesAndNoneIsLeft) {
  PtySession s(Options());
  s.Send(std::string(kAnswer) + "\x1b_Gi=32;OK\x1b\\");
  WaitStarted(s);
  s.Pump(300ms, 3s);
  EXPECT_EQ(PixelsDiffer(s), "") << s.Describe();
  test_support::KittyModel model(9, 16);
  model.Feed(s.Output());
  EXPECT_GE(model.Files().size(), 25u);
  EXPECT_EQ(s.Output().find(",s=720,v=16,o=z,q=2;eN"), std::string::npos) << "a row that did not go through a file";
  s.SendKey(e2e::Key::kEsc);
  ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
  // This terminal deleted none: the program has.
  for (const std::string& file : model.Files()) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(PixelTerminal, ASignalOrACrashLeavesNoImageEither) {
  for (const int signal : {SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(signal);
    PtySession s(Options());
    s.Send(kAnswer);
    WaitStarted(s);
    s.Signal(signal);
    EXPECT_EQ(s.WaitExit(), 128 + signal) << s.Describe();
    ExpectRestored(s);
    test_support::KittyModel model(9, 16);
    model.Feed(s.Output());
    EXPECT_TRUE(model.Images().empty());
    EXPECT_TRUE(model.Placements().empty());
  }
}

TEST_F(PixelTerminal, APictureInItsOwnColoursIsDrawnInThem) {
  test_support::WriteFile(pack / "OWN.ANS", test_support::OwnColourAnsi());
  PtySession s(Options());
  s.Send(kAnswer);
  WaitStarted(s);
  for (int k = 0; k < 3; ++k) s.SendKey(e2e::Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(6, 8).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  s.SendKey(e2e::Key::kEnter);
  // The cells beneath show the picture's first row, the pixels its colours.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(1, 1).text == "0" && p.Cell(2, 1).text == "1"; }))
      << s.Describe();
  s.Pump(300ms, 3s);
  test_support::KittyModel model(9, 16);
  model.Feed(s.Output());
  ASSERT_TRUE(model.Errors().empty()) << model.Errors().front();
  EXPECT_EQ(model.Picture(720, 400), test_support::OwnColourScreen(1).rgb);
  s.SendKey(e2e::Key::kEsc);
  s.SendKey(e2e::Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

// With iCE colours off (--sauce and a record that says so) the adapter blinks attribute bit 7, and so do the
// pixels: frame after frame they are the rasteriser's screen with the blinking characters lit, then hidden.
TEST_F(PixelTerminal, BlinkingCellsBlinkInThePixelsAsTheAdapterBlinksThem) {
  const std::string record = test_support::TypedRecord(test_support::SauceRecordBytes("blink", "test"), 1, 1, 80, 0);
  test_support::WriteFile(pack / "BLINK.ANS", std::string("\x1b[0;5;31mBLINKING\x1b[0;37m still\r\n\x1a") + record);
  e2e::SessionOptions options = Options();
  options.args = {"--sauce"};
  PtySession s(options);
  s.Send(kAnswer);
  WaitStarted(s);
  const auto bar_on_file = [](const PtySession& p) {
    for (int row = 1; row <= 25; ++row) {
      const size_t at = p.Row(row).find("BLINK.ANS");
      if (at != std::string::npos) return p.Cell(int(at) + 1, row).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
    }
    return false;
  };
  for (int k = 0; k < 10 && !bar_on_file(s); ++k) {
    s.SendKey(e2e::Key::kDown);
    s.Pump(200ms, 2s);
  }
  ASSERT_TRUE(bar_on_file(s)) << s.Describe();
  s.SendKey(e2e::Key::kEnter);
  ASSERT_TRUE(s.WaitForText("BLINKING still")) << s.Describe();
  // The blinking goes on while the viewer waits for a key: read on for a few of its periods.
  s.Pump(5s, 1500ms);
  std::string problem;
  const std::vector<uint8_t> lit = RasterOfCells(s, problem, {true, true});
  const std::vector<uint8_t> hidden = RasterOfCells(s, problem, {true, false});
  ASSERT_EQ(problem, "");
  ASSERT_NE(lit, hidden);
  test_support::KittyModel model(9, 16);
  int lit_frames = 0, hidden_frames = 0, turns = 0;
  bool last_lit = false;
  const std::string& out = s.Output();
  for (size_t from = 0, end = 0; (end = out.find("\x1b\x38", from)) != std::string::npos; from = end + 2) {
    model.Feed(std::string_view(out).substr(from, end + 2 - from));
    const std::vector<uint8_t> picture = model.Picture(720, 400);
    const bool is_lit = picture == lit, is_hidden = picture == hidden;
    if ((is_lit || is_hidden) && lit_frames + hidden_frames > 0 && is_lit != last_lit) ++turns;
    if (is_lit || is_hidden) last_lit = is_lit;
    lit_frames += is_lit ? 1 : 0;
    hidden_frames += is_hidden ? 1 : 0;
  }
  EXPECT_GT(lit_frames, 0);
  EXPECT_GT(hidden_frames, 0);
  EXPECT_GE(turns, 2) << "lit, hidden and lit again";
  s.SendKey(e2e::Key::kEsc);
  s.Pump(300ms, 3s);
  s.SendKey(e2e::Key::kEsc);
  ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
}

TEST_F(PixelTerminal, AnUnknownGraphicsModeIsAUsageError) {
  e2e::SessionOptions options = Options();
  options.args = {"--graphics=tiles"};
  PtySession s(options);
  EXPECT_EQ(s.WaitExit(), 2);
  EXPECT_TRUE(s.WaitForText("veldrix: --graphics takes auto, kitty, sixel or off")) << s.Describe();
}

}  // namespace

// veldrix in a pseudo-terminal whose device attributes say it draws sixel images, or do not: its output read
// back through libvterm for the cells and through a model of a sixel terminal for the pixels, which must be
// those that kitty's protocol gets for the same screen.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "display/sixel_graphics.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/kitty_model.hpp"
#include "support/sixel_model.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::PtySession;

using SixelTerminal = e2e::VeldrixTest;

// A cell of 9x16 pixels, so that the 720x400 screen fills 80x25 cells (sixel images leave the last line of
// the 80x26 terminal alone); 256 colour registers, and an image as large as the screen.
constexpr const char* kSixelAnswer = "\x1b[6;16;9t\x1b[?1;0;256S\x1b[?2;0;720;400S\x1b[?63;1;2;4;6;9;15;22c";
constexpr const char* kNoSixelAnswer = "\x1b[6;16;9t\x1b[?62;1;2;6;9;15;22c";
constexpr const char* kKittyAnswer = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;9t";

constexpr int kRows = 26;

test_support::SixelModel Sixels(const PtySession& s) {
  test_support::SixelModel model(720, kRows * 16, 9, 16);
  model.Feed(s.Output());
  return model;
}

// The pixels above the last line, where the screen is.
std::vector<uint8_t> ScreenOf(const test_support::SixelModel& model) {
  std::vector<uint8_t> rgb = model.Picture();
  rgb.resize(720 * 400 * 3);
  return rgb;
}

// Kitty's pixels of a run, in the colours sixel carries.
std::vector<uint8_t> KittyPixels(const PtySession& s) {
  test_support::KittyModel model(9, 16);
  model.Feed(s.Output());
  std::vector<uint8_t> rgb = model.Picture(720, 400);
  for (uint8_t& v : rgb) v = display::sixel::FromPercent(display::sixel::Percent(v));
  return rgb;
}

std::string Differs(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i])
      return "differ first at x " + std::to_string(i / 3 % 720) + ", y " + std::to_string(i / 3 / 720);
  }
  return "";
}

// Waits for whatever follows a key to be over.
void Settle(PtySession& s) { s.Pump(400ms, 5s); }

// Waits for the sixel pixels to be `want`, or says how they differ.
std::string WaitForPixels(PtySession& s, const std::vector<uint8_t>& want) {
  std::string why = "no output";
  s.WaitFor([&](const PtySession& p) {
    why = Differs(ScreenOf(Sixels(p)), want);
    return why.empty();
  });
  return why;
}

// The browser has faded in: its pixels are those the same screen has had in a run of its own.
void WaitForTheBrowser(PtySession& s, const std::vector<uint8_t>& browser) {
  ASSERT_EQ(WaitForPixels(s, browser), "") << s.Describe();
}

void ExpectNoImageLeft(const PtySession& s) {
  const test_support::SixelModel model = Sixels(s);
  EXPECT_TRUE(model.Errors().empty()) << model.Errors().front();
  EXPECT_FALSE(model.AnyShown());
}

TEST_F(SixelTerminal, ATerminalThatDrawsSixelGetsKittysPixelsAndABarMoveInAFewRowsOfCells) {
  PtySession kitty(Options());
  kitty.Send(kKittyAnswer);
  WaitStarted(kitty);
  Settle(kitty);

  PtySession s(Options(80, kRows));
  s.Send(kSixelAnswer);
  WaitForTheBrowser(s, KittyPixels(kitty));
  Settle(s);
  EXPECT_EQ(s.Output().find("\x1b_Ga=t,"), std::string::npos) << "no kitty images";
  ASSERT_TRUE(Sixels(s).Errors().empty()) << Sixels(s).Errors().front();

  const size_t before = s.Output().size();
  kitty.SendKey(e2e::Key::kDown);
  Settle(kitty);
  s.SendKey(e2e::Key::kDown);
  EXPECT_EQ(WaitForPixels(s, KittyPixels(kitty)), "");
  Settle(s);
  // Two rows of the bar's, in a few rows of cells: a few kilobytes, where the whole screen takes tens.
  EXPECT_LT(s.Output().size() - before, 16'000u);

  s.SendKey(e2e::Key::kEsc);
  ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
  ExpectNoImageLeft(s);
  kitty.SendKey(e2e::Key::kEsc);
  ASSERT_EQ(kitty.WaitExit(), 0) << kitty.Describe();
}

TEST_F(SixelTerminal, TheOptionsAndTheAnswersChooseKittyThenSixelThenCells) {
  struct Run {
    const char* option;
    std::string answer;
    bool kitty;
    bool sixel;
  };
  const Run runs[] = {
      {nullptr, kNoSixelAnswer, false, false},
      {nullptr, std::string(kKittyAnswer) + kSixelAnswer, true, false},
      {"--graphics=sixel", kNoSixelAnswer, false, true},
      {"--graphics=kitty", kSixelAnswer, true, false},
      {"--graphics=off", kSixelAnswer, false, false},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << (run.option != nullptr ? run.option : "no option") << ", answer "
                                    << run.answer.substr(1));
    e2e::SessionOptions options = Options(80, kRows);
    if (run.option != nullptr) options.args.push_back(run.option);
    PtySession s(options);
    s.Send(run.answer);
    if (!run.sixel) WaitStarted(s);
    if (run.sixel) {
      ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Sixels(p).AnyShown(); })) << s.Describe();
    }
    Settle(s);
    EXPECT_EQ(s.Output().find("\x1b_Ga=t,") != std::string::npos, run.kitty);
    EXPECT_EQ(s.Output().find("\x1bP0;1;0q") != std::string::npos, run.sixel);
    if (!run.kitty && !run.sixel) {
      // Cells as before: the browser's legend in its colours.
      EXPECT_EQ(s.Cell(kLastLegendColumn, 3).fg, (e2e::Rgb{0x55, 0xFF, 0x55}));
    }
    s.SendKey(e2e::Key::kEsc);
    ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
    ExpectRestored(s);
  }
}

TEST_F(SixelTerminal, NoWayOutLeavesAnImage) {
  {
    SCOPED_TRACE("a window too small, then large enough again");
    PtySession s(Options(80, kRows));
    s.Send(kSixelAnswer);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Sixels(p).AnyShown(); })) << s.Describe();
    Settle(s);
    s.Resize(60, 20);
    ASSERT_TRUE(s.WaitForText("veldrix needs a window of at least 80x25")) << s.Describe();
    Settle(s);
    EXPECT_FALSE(Sixels(s).AnyShown());
    s.Resize(80, kRows);
    Settle(s);
    EXPECT_TRUE(Sixels(s).AnyShown());
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 128 + SIGTERM) << s.Describe();
    ExpectRestored(s);
    ExpectNoImageLeft(s);
  }
  for (const int signal : {SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(signal);
    PtySession s(Options(80, kRows));
    s.Send(kSixelAnswer);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Sixels(p).AnyShown(); })) << s.Describe();
    Settle(s);
    s.Signal(signal);
    EXPECT_EQ(s.WaitExit(), 128 + signal) << s.Describe();
    ExpectRestored(s);
    ExpectNoImageLeft(s);
  }
}

TEST_F(SixelTerminal, CtrlZTakesTheImageAwayAndTheForegroundBringsItBack) {
  e2e::SessionOptions o = Options(80, kRows);
  o.binary = "/bin/bash";
  o.args = {"--norc", "--noprofile", "-i"};
  o.env["PS1"] = "$ ";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("$")) << s.Describe();
  s.SendText("cd " + pack.path().string() + " && " + e2e::VeldrixBinary() + " --graphics=sixel\r");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Sixels(p).AnyShown(); })) << s.Describe();
  Settle(s);
  s.SendKey(U'z', e2e::kCtrl);
  ASSERT_TRUE(s.WaitForText("Stopped")) << s.Describe();
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_FALSE(s.AltScreen());
  ExpectNoImageLeft(s);
  s.SendText("fg\r");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return Sixels(p).AnyShown(); })) << s.Describe();
  s.SendKey(e2e::Key::kEsc);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Output().ends_with("$ "); })) << s.Describe();
  EXPECT_FALSE(s.AltScreen());
  ExpectNoImageLeft(s);
  s.SendText("exit\r");
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

}  // namespace

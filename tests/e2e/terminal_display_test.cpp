// veldrix in a real pseudo-terminal, its screen read back through libvterm.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "display/colour_depth.hpp"
#include "e2e/harness/child_process.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::PtySession;
using e2e::SessionOptions;
using test_support::WriteFile;

constexpr const char* kBanner = "-- veldrix pro, by the morlex cult, 1998";
constexpr const char* kExitLine1 = "-- morlex packer pro v.04b, by the morlex cult, 1998";

using Terminal = e2e::VeldrixTest;

TEST_F(Terminal, StartUpMessagesThenTheExitBannerStayOnTheNormalScreen) {
  for (const int columns : {80, 132}) {
    PtySession s(Options(columns, 30));
    WaitStarted(s);
    s.SendKey(e2e::Key::kEsc);
    ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
    ExpectRestored(s);
    EXPECT_FALSE(ScratchLeft());

    const std::string text = s.ScreenText();
    const size_t banner = text.find(std::string(kBanner) +
                                    "\n-- initializing 4096k of xms for viewing buffer..\n"
                                    "-- initializing low memory (not xms)..\n");
    const size_t exit_line = text.find(std::string(kExitLine1) + "\n-- suggestions, comments, death threats, etc - ");
    ASSERT_NE(banner, std::string::npos) << s.Describe();
    ASSERT_NE(exit_line, std::string::npos) << s.Describe();
    EXPECT_LT(banner, exit_line);
    // "-- " in dark grey, the text in light grey, on the terminal's own background.
    int row = 1;
    while (s.Row(row) != kBanner) ++row;
    EXPECT_EQ(s.Cell(1, row).fg, (e2e::Rgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(s.Cell(4, row).fg, (e2e::Rgb{0xAA, 0xAA, 0xAA}));
    EXPECT_TRUE(s.Cell(4, row).bg_default);
  }
}

TEST_F(Terminal, AnEscapeSequenceSplitAcrossWritesIsOneKey) {
  PtySession s(Options());
  WaitStarted(s);
  const e2e::Rgb bar{0xFF, 0xFF, 0xFF};
  ASSERT_EQ(s.Cell(6, 5).bg, bar);
  s.Send("\x1b[");
  s.Pump(300ms, 1s);  // a lone Esc would have ended the program by now
  EXPECT_FALSE(s.WaitExit(0ms).has_value()) << s.Describe();
  s.Send("B");
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Cell(6, 6).bg == bar; })) << s.Describe();
  EXPECT_NE(s.Cell(6, 5).bg, bar);
  s.SendKey(e2e::Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

TEST_F(Terminal, ATooSmallWindowAsksForALargerOneAndDropsKeysUntilResized) {
  WriteFile(pack / "LOGO.ANS", "logo");
  WriteFile(pack / "NFO.TXT", "nfo");
  PtySession s(Options());
  WaitStarted(s);
  const e2e::Rgb bar{0xFF, 0xFF, 0xFF};
  for (int k = 0; k < 3; ++k) s.SendKey(e2e::Key::kDown);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Cell(6, 8).bg == bar; })) << s.Describe();
  const std::string before = e2e::ShownCells(s);

  s.Resize(60, 20);
  ASSERT_TRUE(s.WaitForText("veldrix needs a window of at least 80x25; this one is 60x20.")) << s.Describe();
  EXPECT_EQ(s.Row(2), "Please make it larger.");
  EXPECT_EQ(s.Row(3), "");
  // Blind keys: a tag, a view, a quit and a move. Esc comes with the key after it, so it waits on no timeout.
  s.SendText("5\r\x1b\x1b[A");
  // Another size while too small: the message follows it, and the keys have been read meanwhile.
  s.Resize(70, 22);
  ASSERT_TRUE(s.WaitForText("this one is 70x22.")) << s.Describe();

  // Larger than needed: the screen as it was, centred.
  s.Resize(100, 30);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p, 80, 25, 10, 2) == before; }))
      << s.Describe() << "\nwanted:\n"
      << before;
  // None of the blind keys had an effect: the bar still on the untagged LOGO.ANS moves on to NFO.TXT.
  s.SendKey(e2e::Key::kDown);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Cell(16, 11).bg == bar; })) << s.Describe();
  EXPECT_EQ(e2e::Cells(s, 10, 16, 83), "LOGO.ANS");
  EXPECT_EQ(s.Cell(16, 10).fg, (e2e::Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(s.Cell(16, 10).bg, (e2e::Rgb{0, 0, 0}));

  // Ctrl-C is the one key a too small window takes.
  s.Resize(80, 24);
  ASSERT_TRUE(s.WaitForText("this one is 80x24.")) << s.Describe();
  s.SendKey(U'c', e2e::kCtrl);
  EXPECT_EQ(s.WaitExit(), 255) << s.Describe();
  ExpectRestored(s);
}

// Every cell outside the 80x25 screen at (left, top) is a black blank.
testing::AssertionResult BlackAround(const PtySession& s, int left, int top) {
  for (int row = 1; row <= s.Screen().Rows(); ++row) {
    for (int column = 1; column <= s.Screen().Columns(); ++column) {
      if (row > top && row <= top + 25 && column > left && column <= left + 80) continue;
      const e2e::CellInfo cell = s.Cell(column, row);
      if (cell.text != " " || cell.bg_default || cell.bg != e2e::Rgb{0, 0, 0}) {
        return testing::AssertionFailure() << column << "," << row << ": \"" << cell.text << "\" on " << cell.bg
                                           << (cell.bg_default ? " (default)" : "");
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST_F(Terminal, ALargerTerminalShowsTheScreenCentredOnBlackAndResizingCentresItAgain) {
  WriteFile(pack / "LOGO.ANS", "logo");
  SessionOptions o = Options(120, 40);
  o.args = {"--no-preview"};  // the screen alone: with the preview beside it, the two are centred together
  PtySession s(o);
  // Centred: 20 columns and 7 rows to its left and above it; the legend's light green is among the last colours.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.AltScreen() && p.Cell(20 + kLastLegendColumn, 7 + 3).fg == e2e::Rgb{0x55, 0xFF, 0x55};
  })) << s.Describe();
  s.Pump(300ms);
  EXPECT_TRUE(BlackAround(s, 20, 7)) << s.Describe();
  EXPECT_EQ(s.Cell(20 + 3, 7 + 25).text, "[");  // the help line on the screen's last row
  const std::string centred = e2e::ShownCells(s, 80, 25, 20, 7);
  for (int k = 0; k < 3; ++k) s.SendKey(e2e::Key::kDown);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(26, 15).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  EXPECT_TRUE(BlackAround(s, 20, 7)) << s.Describe();

  s.Resize(101, 28);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.Cell(16, 9).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
  })) << s.Describe();
  EXPECT_TRUE(BlackAround(s, 10, 1)) << s.Describe();
  s.SendKey(e2e::Key::kUp);
  s.SendKey(e2e::Key::kUp);
  s.SendKey(e2e::Key::kUp);
  s.Resize(120, 40);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::ShownCells(p, 80, 25, 20, 7) == centred; }))
      << s.Describe();
  EXPECT_TRUE(BlackAround(s, 20, 7)) << s.Describe();
  s.SendKey(e2e::Key::kEsc);
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
}

TEST_F(Terminal, WithoutTrueColourTheColoursComeFromThe256ColourPalette) {
  SessionOptions o = Options();
  o.env["COLORTERM"] = std::nullopt;
  PtySession s(o);
  // The bar's bright white, the last colour to arrive, in the cube's white.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 5).bg_index == 231; })) << s.Describe();
  struct Expected {
    int column, row;
    const char* glyph;
    e2e::Rgb fg, bg;
  };
  const e2e::Rgb black{0, 0, 0}, light_grey{0xAA, 0xAA, 0xAA};
  const Expected cells[] = {
      {2, 1, "t", light_grey, black},           // the title
      {14, 2, "┌", {0x55, 0x55, 0x55}, black},  // the frame
      {45, 3, "1", {0x00, 0x00, 0xAA}, black},  // the legend's colours
      {55, 3, "6", {0xAA, 0x55, 0x00}, black},
      {61, 3, "9", {0x55, 0xFF, 0x55}, black},
      {6, 5, ".", {0x55, 0x55, 0x55}, {0xFF, 0xFF, 0xFF}},  // the bar
      {3, 25, "[", black, light_grey},                      // the help line
  };
  // The colour xterm gives an index of its 6x6x6 cube or grey ramp; libvterm's own cube is an older, darker one.
  const auto xterm_colour = [](uint8_t index) {
    constexpr uint8_t kLevels[] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
      const auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
      return e2e::Rgb{grey, grey, grey};
    }
    const int cube = index - 16;
    return e2e::Rgb{kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]};
  };
  const auto near = [](const e2e::Rgb& a, const e2e::Rgb& b) {
    return std::abs(a.red - b.red) <= 12 && std::abs(a.green - b.green) <= 12 && std::abs(a.blue - b.blue) <= 12;
  };
  for (const Expected& e : cells) {
    SCOPED_TRACE(std::to_string(e.column) + "," + std::to_string(e.row));
    const e2e::CellInfo cell = s.Cell(e.column, e.row);
    EXPECT_EQ(cell.text, e.glyph);
    ASSERT_TRUE(cell.fg_index.has_value() && cell.bg_index.has_value()) << s.Screen().StyleMap();
    EXPECT_GE(*cell.fg_index, 16);
    EXPECT_GE(*cell.bg_index, 16);
    EXPECT_TRUE(near(xterm_colour(*cell.fg_index), e.fg)) << int(*cell.fg_index) << " for " << e.fg;
    EXPECT_TRUE(near(xterm_colour(*cell.bg_index), e.bg)) << int(*cell.bg_index) << " for " << e.bg;
  }
  EXPECT_EQ(s.Output().find("8;2;"), std::string::npos);
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM) << s.Describe();
  ExpectRestored(s);
}

TEST_F(Terminal, AnEightColourTerminalGetsTheSixteenStandardColoursAndTheBarStaysReadable) {
  for (int section = 1; section <= 9; ++section) WriteFile(pack / ("F" + std::to_string(section) + ".ANS"), "x");
  SessionOptions o = Options();
  o.env["TERM"] = "xterm";  // terminfo: 8 colours
  o.env["COLORTERM"] = std::nullopt;
  PtySession s(o);
  const auto index = [](const std::optional<uint8_t>& i) { return i.has_value() ? int(*i) : -1; };
  // The legend's light green and the bar's bright white, then the rest of the fade.
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    return index(p.Cell(kLastLegendColumn, 3).fg_index) == 10 && index(p.Cell(6, 5).bg_index) == 15;
  })) << s.Describe();
  s.Pump(500ms);
  EXPECT_EQ(index(s.Cell(2, 1).fg_index), 7);   // the title's light grey
  EXPECT_EQ(index(s.Cell(14, 2).fg_index), 8);  // the frame's dark grey
  EXPECT_EQ(index(s.Cell(45, 3).fg_index), 4);  // section 1's blue
  EXPECT_EQ(index(s.Cell(55, 3).fg_index), 3);  // section 6's brown
  EXPECT_EQ(index(s.Cell(3, 25).bg_index), 7);  // the help line
  EXPECT_EQ(index(s.Cell(6, 5).fg_index), 8);   // "." under the bar

  // Rows 8 to 16 hold F1 to F9; each tagged into its own section under the bar.
  for (int k = 0; k < 3; ++k) s.SendKey(e2e::Key::kDown);
  for (int section = 1; section <= 9; ++section) {
    SCOPED_TRACE(section);
    const int row = 7 + section;
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return index(p.Cell(6, row).bg_index) == 15; })) << s.Describe();
    s.SendText(std::to_string(section));
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return e2e::Cells(p, 22, 22, 22) == std::to_string(section); }))
        << s.Describe();
    const e2e::CellInfo under_bar = s.Cell(6, row);
    EXPECT_EQ(under_bar.text, "F");
    EXPECT_EQ(index(under_bar.bg_index), 15);
    EXPECT_NE(index(under_bar.fg_index), 15);
    EXPECT_GE(index(under_bar.fg_index), 0);
    s.SendKey(e2e::Key::kDown);
  }
  EXPECT_EQ(s.Output().find("38;"), std::string::npos);
  EXPECT_EQ(s.Output().find("48;"), std::string::npos);
  // It was asked for its colours, and did not say: they stay its own.
  EXPECT_NE(s.Output().find("\x1b]4;0;?;1;?"), std::string::npos);
  EXPECT_EQ(s.Output().find("\x1b]4;0;rgb"), std::string::npos);
  s.SendKey(e2e::Key::kEsc);
  ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
  ExpectRestored(s);
  // The exit banner, in line mode: "--" dark grey, the rest light grey.
  int banner = 0;
  for (int row = 1; row <= 25 && banner == 0; ++row) banner = s.Row(row) == kExitLine1 ? row : 0;
  ASSERT_NE(banner, 0) << s.Describe();
  EXPECT_EQ(index(s.Cell(1, banner).fg_index), 8);
  EXPECT_EQ(index(s.Cell(4, banner).fg_index), 7);
}

// A 16-colour terminal that names its colours when asked shows the text palette's while the screen is up, brown
// as brown (a file tagged into section 6 under the bar), and has its own colours back however the program ends.
TEST_F(Terminal, ASixteenColourTerminalThatNamesItsColoursShowsTheTextPaletteAndGetsThemBack) {
  WriteFile(pack / "BROWN.ANS", "x");
  const e2e::Terminal untouched(80, 25);
  enum class Way { kEsc, kSigterm, kCrash };
  for (const Way way : {Way::kEsc, Way::kSigterm, Way::kCrash}) {
    SCOPED_TRACE(static_cast<int>(way));
    SessionOptions o = Options();
    o.env["TERM"] = "xterm";
    o.env["COLORTERM"] = std::nullopt;
    o.takes_colour_sequences = true;
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
      return p.Cell(kLastLegendColumn, 3).fg_index == 10 && p.Cell(6, 5).bg_index == 15;
    })) << s.Describe();
    s.Pump(500ms);  // the rest of the fade, which drops keys
    for (uint8_t i = 0; i < 16; ++i) {
      const colour::Rgb8 text = display::terminal::SgrColour(i);
      EXPECT_EQ(s.Screen().PaletteColour(i), (e2e::Rgb{text.r, text.g, text.b})) << int{i};
    }
    for (int k = 0; k < 3; ++k) s.SendKey(e2e::Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).bg_index == 15; })) << s.Describe();
    s.SendText("6");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(6, 8).fg_index == 3; })) << s.Describe();
    EXPECT_EQ(s.Cell(6, 8).fg, (e2e::Rgb{0xAA, 0x55, 0x00}));
    EXPECT_EQ(s.Cell(6, 8).bg, (e2e::Rgb{0xFF, 0xFF, 0xFF}));
    switch (way) {
      case Way::kEsc:
        s.SendKey(e2e::Key::kEsc);
        ASSERT_TRUE(s.WaitForText(kExitLine1)) << s.Describe();
        EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
        break;
      case Way::kSigterm:
        s.Signal(SIGTERM);
        EXPECT_EQ(s.WaitExit(), 128 + SIGTERM) << s.Describe();
        break;
      case Way::kCrash:
        s.Signal(SIGSEGV);
        EXPECT_EQ(s.WaitExit(), 128 + SIGSEGV) << s.Describe();
        break;
    }
    ExpectRestored(s);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.Screen().PaletteColour(i), untouched.PaletteColour(i)) << i;
  }
}

TEST_F(Terminal, TheKittyKeyboardProtocolIsUsedWhereTheTerminalHasIt) {
  PtySession s(Options());
  // Answer the flags query ahead of the device attributes reply, as a terminal with the protocol does.
  s.Send("\x1b[?0u");
  WaitStarted(s);
  ASSERT_NE(s.Output().find("\x1b[>27u"), std::string::npos) << s.Describe();
  const e2e::Rgb bar{0xFF, 0xFF, 0xFF};
  // Down pressed and released: the bar moves one row.
  s.Send("\x1b[1;1:1B");
  s.Send("\x1b[1;1:3B");
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Cell(6, 6).bg == bar; })) << s.Describe();
  // Esc comes as its own code, with no waiting to tell it from a sequence.
  s.Send("\x1b[27u");
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  EXPECT_NE(s.Output().find("\x1b[<u"), std::string::npos);
  // Each screen keeps its own flags: pushed on the alternate screen once shown, popped before it is left.
  EXPECT_NE(s.Output().find("\x1b[?1049h\x1b[>27u"), std::string::npos);
  EXPECT_NE(s.Output().find("\x1b[<u\x1b[?1049l"), std::string::npos);
  ExpectRestored(s);
}

TEST_F(Terminal, SigtermRestoresTheTerminalAndRemovesTheScratchDirectory) {
  PtySession s(Options());
  WaitStarted(s);
  ASSERT_TRUE(ScratchLeft());
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(Terminal, EveryWayOutEndsAndGivesTheTerminalBackWhileItTakesNoOutput) {
  struct WayOut {
    const char* name;
    std::function<void(PtySession&)> take;
    int exit_code;
    bool flow_stopped = false;  // the tty's output stopped, instead of left unread
  };
  const WayOut ways[] = {
      {"SIGTERM", [](PtySession& s) { s.Signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](PtySession& s) { s.Signal(SIGHUP); }, 128 + SIGHUP},
      {"Ctrl-C", [](PtySession& s) { s.SendKey(U'c', e2e::kCtrl); }, 255},
      {"Esc", [](PtySession& s) { s.SendKey(e2e::Key::kEsc); }, 0},
      {"a crash", [](PtySession& s) { s.Signal(SIGSEGV); }, 128 + SIGSEGV},
      {"SIGTERM (the tty's output stopped)", [](PtySession& s) { s.Signal(SIGTERM); }, 128 + SIGTERM, true},
  };
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t k = 0; k < std::size(ways); ++k) sessions.push_back(std::make_unique<PtySession>(Options()));
  for (size_t k = 0; k < std::size(ways); ++k) {
    WaitStarted(*sessions[k]);
    if (ways[k].flow_stopped) {
      sessions[k]->StopOutputFlow();
    } else {
      sessions[k]->StallOutput(true);
    }
  }
  // Each size repaints the whole screen: soon more than the pty holds unread, and the program's writes wait.
  for (int k = 0; k < 20; ++k) {
    for (auto& s : sessions) s->Resize(80 + k % 2, 25);
    std::this_thread::sleep_for(30ms);
  }
  for (size_t k = 0; k < std::size(ways); ++k) {
    SCOPED_TRACE(ways[k].name);
    PtySession& s = *sessions[k];
    const auto start = std::chrono::steady_clock::now();
    ways[k].take(s);
    const std::optional<int> code = s.WaitExit(10s);
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%s while the terminal takes no output: the program ended after %lld ms\n", ways[k].name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(code, ways[k].exit_code) << s.Describe();
    s.StallOutput(false);
    s.Pump(200ms, 5s);
    ExpectRestored(s);
  }
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(Terminal, EverySignalThatWouldEndTheProgramEndsItTheWaySigtermDoes) {
  const int signals[] = {SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGSTKFLT,    SIGXCPU,
                         SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  // Side by side, to start them all in the time of one.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t k = 0; k <= std::size(signals); ++k) sessions.push_back(std::make_unique<PtySession>(Options()));
  for (auto& s : sessions) WaitStarted(*s);
  for (size_t k = 0; k < std::size(signals); ++k) {
    SCOPED_TRACE(strsignal(signals[k]));
    PtySession& s = *sessions[k];
    s.Signal(signals[k]);
    EXPECT_EQ(s.WaitExit(), 128 + signals[k]) << s.Describe();
    ExpectRestored(s);
  }
  // These are ignored: a write to a closed pipe, or past a file-size limit, is an error to report instead.
  PtySession& ignoring = *sessions.back();
  for (const int signal_number : {SIGPIPE, SIGXFSZ, SIGURG}) ignoring.Signal(signal_number);
  ignoring.Pump(300ms, 2s);
  ignoring.SendKey(e2e::Key::kEsc);
  EXPECT_EQ(ignoring.WaitExit(), 0) << ignoring.Describe();
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(Terminal, ACrashStillGivesTheTerminalBack) {
  for (const int signal_number : {SIGSEGV, SIGABRT}) {
    PtySession s(Options());
    WaitStarted(s);
    s.Signal(signal_number);
    EXPECT_EQ(s.WaitExit(), 128 + signal_number) << s.Describe();
    ExpectRestored(s);
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(Terminal, CtrlCIsCtrlBreak) {
  PtySession s(Options());
  WaitStarted(s);
  s.SendKey(U'c', e2e::kCtrl);
  EXPECT_EQ(s.WaitExit(), 255) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());

  // At the first run's prompt, in line mode, the caret and C stay on the line.
  std::filesystem::remove(pack / "VELDRIX.CFG");
  PtySession prompt(Options());
  ASSERT_TRUE(prompt.WaitForText(":: ")) << prompt.Describe();
  prompt.SendText("/srv");
  ASSERT_TRUE(prompt.WaitForText(":: /srv")) << prompt.Describe();
  prompt.SendKey(U'c', e2e::kCtrl);
  EXPECT_EQ(prompt.WaitExit(), 255) << prompt.Describe();
  EXPECT_TRUE(prompt.Screen().Contains(":: /srv^C")) << prompt.Describe();
  EXPECT_FALSE(std::filesystem::exists(pack / "VELDRIX.CFG"));
  ExpectRestored(prompt);
}

class Exit : public Terminal {
 protected:
  // Esc, then the fade out that begins the exit: the legend's light green dims.
  static void EscAndWaitForTheFade(PtySession& s, bool kitty = false) {
    if (kitty) {
      s.Send("\x1b[27u");
    } else {
      s.SendKey(e2e::Key::kEsc);
    }
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
      return p.AltScreen() && p.Cell(kLastLegendColumn, 3).fg != e2e::Rgb{0x55, 0xFF, 0x55};
    })) << s.Describe();
  }
};

TEST_F(Exit, KeysTypedDuringTheFadeAreLeftForTheShell) {
  for (const bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty keyboard" : "plain keys");
    PtySession s(Options());
    if (kitty) s.Send("\x1b[?0u");
    WaitStarted(s);
    EscAndWaitForTheFade(s, kitty);
    s.SendText("ls -l\r");
    s.SendKey(e2e::Key::kUp);
    // Typed while the program still runs: its exit screen comes after.
    ASSERT_TRUE(s.WaitForText(kExitLine1)) << s.Describe();
    ASSERT_EQ(s.WaitExit(), 0) << s.Describe();
    ExpectRestored(s);
    EXPECT_EQ(s.TakeUnreadInput(), "ls -l\r\x1b[A");
    if (kitty) {
      // Plain keys from the exit's start, on the alternate screen and on the main one, the flags still pushed for
      // the restore to pop.
      const std::string& out = s.Output();
      const size_t zeroed = out.find("\x1b[=0;1u");
      ASSERT_NE(zeroed, std::string::npos);
      EXPECT_LT(zeroed, out.find("\x1b[?1049l"));
      EXPECT_NE(out.find("\x1b[?1049l\x1b[=0;1u"), std::string::npos);
      EXPECT_NE(out.rfind("\x1b[<u"), std::string::npos);
    }
  }
}

TEST_F(Exit, CtrlCStillEndsItAtOnce) {
  PtySession s(Options());
  WaitStarted(s);
  EscAndWaitForTheFade(s);
  s.SendText("x");
  s.SendKey(U'c', e2e::kCtrl);
  // Well before the fades' two seconds.
  EXPECT_EQ(s.WaitExit(500ms), 255) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(s.Screen().Contains(kExitLine1));
  EXPECT_EQ(s.TakeUnreadInput(), "x");
}

TEST_F(Terminal, CtrlZSuspendsUnderAJobControlShellAndResumes) {
  // Only a shell with job control can stop a program and bring it back.
  SessionOptions o = Options();
  o.binary = "/bin/bash";
  o.args = {"--norc", "--noprofile", "-i"};
  o.env["PS1"] = "$ ";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("$")) << s.Describe();
  s.SendText("cd " + pack.path().string() + " && " + e2e::VeldrixBinary() + "\r");
  WaitStarted(s);
  s.SendKey(U'z', e2e::kCtrl);
  ASSERT_TRUE(s.WaitForText("Stopped")) << s.Describe();
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_FALSE(s.AltScreen());
  s.SendText("fg\r");
  // Back in the foreground, the browser is drawn afresh.
  WaitStarted(s);
  ASSERT_TRUE(s.WaitForText("section quick colors ::")) << s.Describe();
  s.SendKey(e2e::Key::kEsc);
  ASSERT_TRUE(s.WaitForText(kExitLine1)) << s.Describe();
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Output().ends_with("$ "); })) << s.Describe();
  EXPECT_FALSE(s.AltScreen());
  s.SendText("exit\r");
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

TEST_F(Terminal, CtrlZGivesASixteenColourTerminalItsColoursBackAndTheResumeSetsTheTextPaletteAgain) {
  SessionOptions o = Options();
  o.binary = "/bin/bash";
  o.args = {"--norc", "--noprofile", "-i"};
  o.env["PS1"] = "$ ";
  o.env["TERM"] = "xterm";
  o.env["COLORTERM"] = std::nullopt;
  o.takes_colour_sequences = true;
  PtySession s(o);
  const e2e::Terminal untouched(80, 25);
  const auto palette_is = [&](bool text) {
    for (uint8_t i = 0; i < 16; ++i) {
      const colour::Rgb8 c = display::terminal::SgrColour(i);
      if (s.Screen().PaletteColour(i) != (text ? e2e::Rgb{c.r, c.g, c.b} : untouched.PaletteColour(i))) return false;
    }
    return true;
  };
  ASSERT_TRUE(s.WaitForText("$")) << s.Describe();
  s.SendText("cd " + pack.path().string() + " && " + e2e::VeldrixBinary() + "\r");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.AltScreen() && p.Cell(6, 5).bg_index == 15; }))
      << s.Describe();
  EXPECT_TRUE(palette_is(true));
  s.SendKey(U'z', e2e::kCtrl);
  ASSERT_TRUE(s.WaitForText("Stopped")) << s.Describe();
  EXPECT_TRUE(palette_is(false));
  s.SendText("fg\r");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.AltScreen() && p.Cell(6, 5).bg_index == 15; }))
      << s.Describe();
  EXPECT_TRUE(palette_is(true));
  s.Pump(500ms);
  s.SendKey(e2e::Key::kEsc);
  ASSERT_TRUE(s.WaitForText(kExitLine1)) << s.Describe();
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Output().ends_with("$ "); })) << s.Describe();
  EXPECT_TRUE(palette_is(false));
  s.SendText("exit\r");
  EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
}

TEST_F(Terminal, RuntimeErrorEndIsPrintedOnARestoredTerminal) {
  WriteFile(pack / "VELDRIX.CFG", std::string(100, 'x'));
  PtySession s(Options());
  EXPECT_EQ(s.WaitExit(), 100) << s.Describe();
  EXPECT_TRUE(s.Screen().Contains("Runtime error 100 at LoadConfig.")) << s.Describe();
  EXPECT_TRUE(s.Screen().Contains("-- could not read all of " + (pack / "VELDRIX.CFG"))) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(Terminal, NoScreenWithoutATerminal) {
  SessionOptions dumb = Options();
  dumb.env["TERM"] = "dumb";
  PtySession s(dumb);
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_TRUE(s.Screen().Contains("veldrix: this terminal cannot show the screen")) << s.Describe();

  SessionOptions unset = Options();
  unset.env["TERM"] = std::nullopt;
  PtySession u(unset);
  EXPECT_EQ(u.WaitExit(), 1);

  // Standard input from a file: one line, exit code 1, and the terminal untouched.
  const std::string command =
      "TERM=xterm-256color " + e2e::VeldrixBinary() + " </dev/null >/dev/null 2>" + (pack / "err");
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(test_support::ReadFile(pack / "err"), "veldrix: standard input and output must be a terminal\n");
}

TEST_F(Terminal, OwnOptionsNeedNoTerminal) {
  const std::string command = e2e::VeldrixBinary() + " --version </dev/null >" + (pack / "out.txt") + " 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  EXPECT_TRUE(test_support::ReadFile(pack / "out.txt").starts_with("veldrix "));
  const std::string help = e2e::VeldrixBinary() + " --help | grep -q -- --version";
  EXPECT_EQ(WEXITSTATUS(std::system(help.c_str())), 0);
  const std::string bad = e2e::VeldrixBinary() + " --bogus 2>" + (pack / "bad.txt");
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
  EXPECT_EQ(test_support::ReadFile(pack / "bad.txt"),
            "veldrix: unrecognized option '--bogus'\nTry 'veldrix --help' for more information.\n");
}

// tmux takes a kitty graphics command for the pane's title, which it keeps after the run: inside it the start-up
// asks nothing of the graphics protocol unless --graphics=kitty says to use it.
TEST_F(Terminal, InsideTmuxTheGraphicsQueryIsSentOnlyWhenAskedFor) {
  if (!e2e::FindProgram("tmux")) GTEST_SKIP() << "tmux is not installed (Debian: tmux)";
  const test_support::TempDir home;
  const std::string tmux = "tmux -S " + (home / "socket") + " -f /dev/null ";
  const auto ask = [&](const std::string& command) {
    const std::string out = home / "out";
    EXPECT_EQ(std::system((tmux + command + " >" + out + " 2>&1").c_str()), 0) << command;
    return test_support::ReadFile(out);
  };
  const std::string status = home / "status";
  struct Case {
    const char* option;
    bool title_kept;
  } cases[] = {{"", true}, {"--graphics=kitty", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::filesystem::remove(status);
    // The pane stays after veldrix, so that its title can be read.
    const std::string run = "XDG_RUNTIME_DIR=" + scratch.path().string() + " " + e2e::VeldrixBinary() + " " + c.option +
                            "; echo $? > " + status + "; sleep 60";
    ask("new-session -d -x 100 -y 30 -c " + pack.path().string() + " '" + run + "'");
    struct Server {
      std::string tmux;
      ~Server() { std::system((tmux + "kill-server 2>/dev/null").c_str()); }
    } server{tmux};
    const std::string host = ask("display -p '#{host}'");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ask("capture-pane -p").find("section quick colors ::") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    // The browser drops keys while it fades in.
    while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < deadline) {
      ask("send-keys Escape");
      std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(std::filesystem::exists(status)) << ask("capture-pane -p");
    EXPECT_EQ(test_support::ReadFile(status), "0\n");
    const std::string title = ask("display -p '#{pane_title}'");
    if (c.title_kept) {
      EXPECT_EQ(title, host);
    } else {
      EXPECT_TRUE(title.starts_with("G")) << title;
    }
  }
}

}  // namespace

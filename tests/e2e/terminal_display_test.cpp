// veldrix in a real pseudo-terminal, its screen read back through libvterm.
#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "e2e/harness/pty_session.hpp"
#include "shell/config_record.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::PtySession;
using e2e::SessionOptions;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kBanner = "-- veldrix pro, by the morlex cult, 1998";
constexpr const char* kExitLine1 = "-- morlex packer pro v.04b, by the morlex cult, 1998";

class Terminal : public ::testing::Test {
 protected:
  Terminal() {
    config_record::ConfigRecord record{};
    record.destination.Assign(pack.path().string() + "/out/");
    std::filesystem::create_directory(pack / "out");
    WriteFile(pack / "VELDRIX.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
  }

  SessionOptions Options(int columns = 80, int rows = 25) {
    SessionOptions o;
    o.binary = e2e::VeldrixBinary();
    o.cwd = pack.path().string();
    o.columns = columns;
    o.rows = rows;
    o.env["XDG_RUNTIME_DIR"] = scratch.path().string();
    return o;
  }

  // The browser has faded in and takes keys: the bar's bright white, the last colour to arrive, is there.
  static void WaitStarted(PtySession& s) {
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
      return p.AltScreen() && p.Cell(6, 5).bg == e2e::Rgb{0xFF, 0xFF, 0xFF};
    })) << s.Describe();
  }

  static void ExpectRestored(const PtySession& s) {
    EXPECT_EQ(e2e::TermiosDifference(s.InitialTermios(), s.SlaveTermios()), "");
    EXPECT_EQ(s.SlaveStatusFlags() & O_NONBLOCK, 0);
    EXPECT_FALSE(s.AltScreen());
    EXPECT_TRUE(s.CursorVisible());
  }

  bool ScratchLeft() { return !std::filesystem::is_empty(scratch.path()); }

  TempDir pack;
  TempDir scratch;
};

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

TEST_F(Terminal, SigtermRestoresTheTerminalAndRemovesTheScratchDirectory) {
  PtySession s(Options());
  WaitStarted(s);
  ASSERT_TRUE(ScratchLeft());
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM) << s.Describe();
  ExpectRestored(s);
  EXPECT_FALSE(ScratchLeft());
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
  const std::string command = e2e::VeldrixBinary() + " </dev/null >/dev/null 2>" + (pack / "err");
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

}  // namespace

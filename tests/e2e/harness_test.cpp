/*
 * Runs small programs, for the most part shell scripts, in a PtySession and compares the screen,
 * exit status and terminal state with the values expected. Program and Shell build the options; a
 * test starts the session, waits for text or for the exit, and then asserts. Where a test sends
 * input to a raw tty, the script prints "ready" once the tty is set, and the test waits for that.
 * The last two tests feed a Terminal directly and compare vtreplay's output with the session's own
 * screen.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include <gtest/gtest.h>

#include "e2e/harness/pty_session.hpp"

namespace e2e {
namespace {

SessionOptions Program(std::string binary) {
  SessionOptions options;
  options.binary = std::move(binary);
  return options;
}

SessionOptions Shell(std::string script, int columns = 80, int rows = 25) {
  SessionOptions options = Program("/bin/sh");
  options.args = {"-c", std::move(script)};
  options.columns = columns;
  options.rows = rows;
  return options;
}

TEST(PtySession, ShowsTextColoursAndAttributes) {
  // Glyphs in octal: light shade, dark shade, full block, and a wide ideograph.
  PtySession session(Shell(R"sh(printf '\033[38;2;10;20;30;48;5;196mX\033[0mY\033[1;5;7mZ)sh"
                           R"sh(\033[0;31;104mW\033[0m )sh"
                           R"sh(\342\226\221\342\226\223\342\226\210\346\274\242!')sh"));
  ASSERT_EQ(session.WaitExit(), 0) << session.Describe();
  EXPECT_EQ(session.Row(1), "XYZW ░▓█漢!");
  // The sizes are in bytes. The text covers 11 columns, the ideograph counting as 2, so the other
  // 80 - 11 = 69 cells add one space each.
  EXPECT_EQ(session.Row(1, Blanks::kKeep).size(), session.Row(1).size() + 80 - 11);

  const CellInfo x = session.Cell(1, 1);
  EXPECT_EQ(x.text, "X");
  EXPECT_FALSE(x.fg_default);
  EXPECT_EQ(x.fg, (Rgb{10, 20, 30}));
  EXPECT_EQ(x.fg_index, std::nullopt);
  EXPECT_FALSE(x.bg_default);
  EXPECT_EQ(x.bg, (Rgb{255, 0, 0}));
  EXPECT_EQ(x.bg_index, 196);
  EXPECT_FALSE(x.bold || x.blink || x.reverse);

  const CellInfo y = session.Cell(2, 1);
  EXPECT_TRUE(y.fg_default && y.bg_default);
  EXPECT_FALSE(y.bold || y.blink || y.reverse);

  const CellInfo z = session.Cell(3, 1);
  EXPECT_TRUE(z.bold && z.blink && z.reverse);
  EXPECT_TRUE(z.fg_default && z.bg_default);

  const CellInfo w = session.Cell(4, 1);
  // SGR 31 is palette colour 1; 104 is in the bright range 100 to 107, so it is 8 + 4 = 12.
  EXPECT_EQ(w.fg_index, 1);
  EXPECT_EQ(w.bg_index, 12);

  EXPECT_EQ(session.Cell(7, 1).text, "▓");
  EXPECT_EQ(session.Cell(9, 1).text, "漢");
  EXPECT_EQ(session.Cell(9, 1).width, 2);
  EXPECT_EQ(session.Cell(10, 1).width, 0);
  EXPECT_EQ(session.Cell(11, 1).text, "!");
  EXPECT_EQ(session.Cell(12, 1).text, " ");
  EXPECT_EQ(session.CursorColumn(), 12);
  EXPECT_EQ(session.CursorRow(), 1);
  EXPECT_THROW(session.Cell(81, 1), std::out_of_range);
  EXPECT_THROW(session.Row(0), std::out_of_range);
}

// The script prints one fact per row. ${NAME-unset} gives "unset" only for a missing variable, so
// an empty one is told apart. The last row needs a controlling terminal, as opening /dev/tty fails
// without one.
TEST(PtySession, StartsWithACleanEnvironmentInAFreshHome) {
  const std::string script =
      R"sh(printf '%s|%s|%s|%s\n' "$TERM" "${COLORTERM-unset}" "${LANG-unset}" "${EXTRA-unset}"; )sh"
      R"sh(echo "$HOME"; pwd; tty; echo controlling > /dev/tty)sh";
  const std::filesystem::path given_home =
      std::filesystem::temp_directory_path() / ("veldrix-e2e-given-home-" + std::to_string(getpid()));
  std::filesystem::create_directory(given_home);
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string cwd;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "", "xterm-256color|truecolor|unset|unset"},
      {{{"COLORTERM", std::nullopt}, {"EXTRA", "x"}}, "/", "xterm-256color|unset|unset|x"},
      {{{"HOME", given_home.string()}}, "", "xterm-256color|truecolor|unset|unset"},
  };
  for (const Case& c : cases) {
    SessionOptions options = Shell(script);
    options.env = c.env;
    options.cwd = c.cwd;
    std::string home;
    {
      // The inner block ends the session, so its destructor has run before the check that the home
      // is gone or kept.
      PtySession session(options);
      home = session.HomeDir();
      ASSERT_EQ(session.WaitExit(), 0) << session.Describe();
      EXPECT_TRUE(std::filesystem::is_directory(home));
      EXPECT_EQ(session.Row(1), c.expected);
      EXPECT_EQ(session.Row(2), home);
      EXPECT_EQ(session.Row(3), c.cwd.empty() ? home : c.cwd);
      EXPECT_TRUE(session.Row(4).starts_with("/dev/pts/")) << session.Describe();
      EXPECT_EQ(session.Row(5), "controlling");
    }
    // Only the home the session made goes with it.
    EXPECT_EQ(std::filesystem::exists(home), home == given_home.string());
  }
  std::filesystem::remove(given_home);
}

TEST(PtySession, KnowsTheBinaryUnderTest) { EXPECT_EQ(access(VeldrixBinary().c_str(), X_OK), 0); }

// $1 sets the mode and is used as a printf format, which expands its octal escape. $2 is the
// number of bytes to read, two hex digits each: "1b5b41" gives 3. A key that sends fewer leaves dd
// waiting, and the test fails at the deadline.
TEST(PtySession, KeysFollowTheModesTheProgramSet) {
  // The program reads the key's bytes raw and shows them in hex.
  const std::string script = R"sh(stty raw -echo; printf "$1"; echo ready; )sh"
                             R"sh(printf 'got:%s.' "$(dd bs=1 count=$2 2>/dev/null | od -An -tx1 | tr -d ' \n')")sh";
  struct Case {
    const char* setup;
    std::function<void(PtySession&)> press;
    std::string hex;
  };
  // The first two rows send the same key: ESC [ A normally, ESC O A once mode 1 is set. A modified
  // key carries 1 plus the modifier bits, so Ctrl (4) shows as 5 in ESC [ 1 ; 5 A.
  const Case cases[] = {
      {"", [](PtySession& s) { s.SendKey(Key::kUp); }, "1b5b41"},
      {"\\033[?1h", [](PtySession& s) { s.SendKey(Key::kUp); }, "1b4f41"},
      {"", [](PtySession& s) { s.SendKey(Key::kUp, kCtrl); }, "1b5b313b3541"},
      {"", [](PtySession& s) { s.SendKey(Key::kF1); }, "1b4f50"},
      {"", [](PtySession& s) { s.SendKey(Key::kF5); }, "1b5b31357e"},
      {"", [](PtySession& s) { s.SendKey(Key::kF10); }, "1b5b32317e"},
      {"", [](PtySession& s) { s.SendKey(Key::kF12); }, "1b5b32347e"},
      {"", [](PtySession& s) { s.SendKey(Key::kHome); }, "1b5b48"},
      {"", [](PtySession& s) { s.SendKey(Key::kDelete); }, "1b5b337e"},
      {"", [](PtySession& s) { s.SendKey(Key::kPageDown); }, "1b5b367e"},
      {"", [](PtySession& s) { s.SendKey(Key::kEnter); }, "0d"},
      {"", [](PtySession& s) { s.SendKey(Key::kBackspace); }, "7f"},
      {"", [](PtySession& s) { s.SendKey(Key::kEsc); }, "1b"},
      {"", [](PtySession& s) { s.SendKey(Key::kTab, kShift); }, "1b5b5a"},
      {"", [](PtySession& s) { s.SendKey(U'c', kCtrl); }, "03"},
      {"", [](PtySession& s) { s.SendKey(U'x', kAlt); }, "1b78"},
      {"", [](PtySession& s) { s.SendKey(U'é'); }, "c3a9"},
      {"", [](PtySession& s) { s.SendText("q"); }, "71"},
      {"", [](PtySession& s) { s.SendPaste("ab"); }, "6162"},
      {"\\033[?2004h", [](PtySession& s) { s.SendPaste("ab"); }, "1b5b3230307e61621b5b3230317e"},
  };
  for (const Case& c : cases) {
    SessionOptions options = Shell(script);
    options.args.insert(options.args.end(), {"sh", c.setup, std::to_string(c.hex.size() / 2)});
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText("ready")) << session.Describe();
    c.press(session);
    EXPECT_TRUE(session.WaitForText("got:" + c.hex + ".")) << c.hex << '\n' << session.Describe();
  }
}

// Each read holds the script in one state until the test has looked at it. Enter sends a carriage
// return, which the cooked tty turns into the newline that read waits for.
TEST(PtySession, FollowsTheAlternateScreenAndTheCursor) {
  PtySession session(Shell(R"sh(printf 'main text\n'; read x; printf '\033[?1049h\033[Halt text'; read x; )sh"
                           R"sh(printf '\033[?25l'; read x; printf '\033[?25h\033[?1049l'; read x)sh"));
  ASSERT_TRUE(session.WaitForText("main text")) << session.Describe();
  EXPECT_FALSE(session.AltScreen());
  EXPECT_TRUE(session.CursorVisible());

  session.SendKey(Key::kEnter);
  // Both conditions belong in the wait: the switch and the text may arrive in separate reads.
  ASSERT_TRUE(session.WaitFor([](const PtySession& s) { return s.AltScreen() && s.Row(1) == "alt text"; }))
      << session.Describe();
  EXPECT_EQ(session.ScreenText().find("main"), std::string::npos);
  EXPECT_TRUE(session.CursorVisible());

  session.SendKey(Key::kEnter);
  ASSERT_TRUE(session.WaitFor([](const PtySession& s) { return !s.CursorVisible(); })) << session.Describe();
  EXPECT_TRUE(session.AltScreen());

  session.SendKey(Key::kEnter);
  ASSERT_TRUE(session.WaitFor([](const PtySession& s) { return !s.AltScreen() && s.CursorVisible(); }))
      << session.Describe();
  EXPECT_EQ(session.Row(1), "main text");
  EXPECT_EQ(session.ScreenText().find("alt"), std::string::npos);

  session.SendKey(Key::kEnter);
  EXPECT_EQ(session.WaitExit(), 0) << session.Describe();
}

// Seven lines and the cursor's empty row need 8 rows; the screen has 5, so 3 lines scroll off. The
// empty last row gives the expected text its final newline. Lines that scroll off the alternate
// screen are not kept.
TEST(PtySession, KeepsWhatScrollsOffTheMainScreen) {
  PtySession session(Shell(R"sh(for i in 1 2 3 4 5 6 7; do echo line$i; done; printf '\033[?1049h'; )sh"
                           R"sh(for i in 1 2 3 4 5 6 7; do echo alt$i; done; printf '\033[?1049l')sh",
                           20, 5));
  ASSERT_EQ(session.WaitExit(), 0) << session.Describe();
  EXPECT_EQ(session.Scrollback(), (std::vector<std::string>{"line1", "line2", "line3"}));
  EXPECT_EQ(session.ScreenText(), "line4\nline5\nline6\nline7\n");
  EXPECT_TRUE(session.WaitForText("line1"));
}

TEST(PtySession, ResizeDeliversSigwinch) {
  // The shell runs a trap between commands, so the loop must keep finishing them.
  PtySession session(Shell("trap 'stty size' WINCH; echo ready; while :; do sleep 0.02; done"));
  ASSERT_TRUE(session.WaitForText("ready")) << session.Describe();
  session.Resize(100, 30);
  ASSERT_TRUE(session.WaitForText("30 100")) << session.Describe();
  EXPECT_EQ(session.Screen().Columns(), 100);
  EXPECT_EQ(session.Screen().Rows(), 30);
  session.Resize(40, 10);
  EXPECT_TRUE(session.WaitForText("10 40")) << session.Describe();
  // Each empty cell counts as one blank, so the size is the new width.
  EXPECT_EQ(session.Row(10, Blanks::kKeep).size(), 40u);
}

TEST(PtySession, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
  };
  for (const Case c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -TERM $$", 128 + SIGTERM}}) {
    PtySession session(Shell(c.script));
    EXPECT_EQ(session.WaitExit(), c.code) << c.script;
  }

  PtySession killed(Program("/bin/cat"));
  killed.Signal(SIGUSR1);
  EXPECT_EQ(killed.WaitExit(), 128 + SIGUSR1);

  // Control characters reach the program's process group through the line discipline: it is the
  // foreground job of its own controlling terminal.
  for (const auto& [letter, sig] : {std::pair{U'c', SIGINT}, std::pair{U'\\', SIGQUIT}}) {
    PtySession session(Program("/bin/cat"));
    session.SendKey(letter, kCtrl);
    EXPECT_EQ(session.WaitExit(), 128 + sig) << session.Describe();
  }
}

// Termios belongs to the tty and O_NONBLOCK to the open file description, so both outlast the
// program. The perl case touches only the file flag, which TermiosDifference does not show; hence
// the two checks.
TEST(PtySession, ShowsTheTerminalStateTheProgramLeft) {
  struct Case {
    const char* script;
    std::string termios_difference;
    bool nonblocking;
  };
  const Case cases[] = {
      {"true", "", false},
      {"stty raw", "-ICRNL -IXON -IUTF8 -OPOST -ISIG -ICANON", false},
      {R"sh(saved=$(stty -g); stty raw -echo; stty "$saved")sh", "", false},
      {"perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die'", "", true},
  };
  for (const Case& c : cases) {
    PtySession session(Shell(c.script));
    ASSERT_EQ(session.WaitExit(), 0) << c.script << '\n' << session.Describe();
    EXPECT_EQ(TermiosDifference(session.InitialTermios(), session.SlaveTermios()), c.termios_difference) << c.script;
    EXPECT_EQ((session.SlaveStatusFlags() & O_NONBLOCK) != 0, c.nonblocking) << c.script;
  }
}

TEST(PtySession, StartsInAUtf8CookedTerminal) {
  PtySession session(Program("/bin/cat"));
  const termios settings = session.SlaveTermios();
  EXPECT_TRUE(settings.c_iflag & IUTF8);
  EXPECT_TRUE(settings.c_lflag & ICANON);
  EXPECT_TRUE(settings.c_lflag & ECHO);
  session.SendText("typed é\n");
  // Row 1 is the tty's echo of the typing; row 2 is cat's copy, written after the newline
  // completed the line.
  EXPECT_TRUE(session.WaitFor([](const PtySession& s) { return s.Row(2) == "typed é"; })) << session.Describe();
}

// ESC [6n asks for the cursor position; the answer, ESC [ 5 ; 10 R, is the 7 bytes dd reads. It
// has no newline, so a cooked tty would hold it back. tr turns its ESC into a visible E.
TEST(PtySession, AnswersTheProgramsQueries) {
  PtySession session(Shell(R"sh(stty raw -echo; printf '\033[5;10H\033[6n'; r=$(dd bs=1 count=7 2>/dev/null); )sh"
                           R"sh(printf '\033[1;1Hreply:%s.' "$(printf %s "$r" | tr '\033' E)")sh"));
  EXPECT_TRUE(session.WaitForText("reply:E[5;10R.")) << session.Describe();
}

TEST(PtySession, MovesLargeInputAndOutputWithoutStalling) {
  PtySession session(Shell("stty raw -echo; echo ready; head -c 300000 | wc -c; seq 1 50000"));
  ASSERT_TRUE(session.WaitForText("ready")) << session.Describe();
  // More than the tty's input queue holds, so it goes out in portions as head reads.
  session.Send(std::string(300000, 'a'));
  ASSERT_EQ(session.WaitExit(), 0) << session.Describe();
  EXPECT_TRUE(session.WaitForText("300000")) << session.Describe();
  // Raw mode also turns off output processing, so the lines end in a bare newline with no carriage
  // return.
  EXPECT_NE(session.Output().find("\n49999\n50000\n"), std::string::npos);
}

TEST(PtySession, WaitsEndAtTheDeadlineOrTheExit) {
  PtySession running(Program("/bin/cat"));
  EXPECT_FALSE(running.WaitForText("never", std::chrono::milliseconds(20)));
  EXPECT_EQ(running.WaitExit(std::chrono::milliseconds(20)), std::nullopt);
  EXPECT_NE(running.Describe().find("running as pid"), std::string::npos);

  // Far past the test's own timeout: only noticing the exit lets these return.
  PtySession exited(Shell("echo done"));
  EXPECT_FALSE(exited.WaitForText("never", std::chrono::hours(1)));
  EXPECT_TRUE(exited.WaitForText("done"));
  EXPECT_NE(exited.Describe().find("exited with 0"), std::string::npos);

  PtySession endless(Program("/usr/bin/yes"));
  // yes never falls silent, so it is the 50 ms limit that ends this, not the hour of quiet.
  endless.Pump(std::chrono::hours(1), std::chrono::milliseconds(50));
  EXPECT_TRUE(endless.WaitForText("y"));
}

TEST(PtySession, CleansUpAfterItself) {
  pid_t pid = 0;
  {
    PtySession session(Program("/bin/cat"));
    pid = session.Pid();
    ASSERT_EQ(kill(pid, 0), 0);
  }
  // Signal 0 only tests whether the process exists. A zombie still counts as existing, so ESRCH
  // shows that the child was reaped, not just killed.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  // A failed start must throw from the constructor with the system's error, not give a session
  // that exits.
  try {
    PtySession missing(Program("/nonexistent/program"));
    ADD_FAILURE() << "a missing binary started";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT) << error.what();
  }
}

// The two spaces with a background are style B in the map, yet the dump trims them as blanks.
// Trailing plain cells are cut, so row 1 shows 8 of its 12. The accent shares the cell of its x,
// leaving the cursor in column 3.
TEST(Terminal, MapsStylesForReplay) {
  Terminal terminal(12, 3);
  terminal.Feed("ab\033[1;38;2;255;128;0mcd\033[0m e\033[48;5;21m  \033[0m\r\n\033[4mu\033[0mx\u0301\a\a");
  EXPECT_EQ(terminal.Bells(), 2);
  EXPECT_EQ(terminal.Row(2), "ux\u0301");
  EXPECT_EQ(terminal.StyleMap(),
            "  1|..AA..BB\n"
            "  2|C\n"
            "  3|\n"
            ". fg default bg default\n"
            "A fg #ff8000 bg default bold\n"
            "B fg default bg 21 #0000ff\n"
            "C fg default bg default underline\n");
  EXPECT_EQ(terminal.Dump(), "  1|abcd e\n  2|ux\u0301\n  3|\nmain screen 12x3, cursor 3,2 visible\n");
}

// Seven lines and the cursor's row on a 4-row screen scroll 8 - 4 = 4 lines off. "red plain" is 9
// characters from column 3, which puts the hidden cursor in column 12.
TEST(Vtreplay, PrintsTheScreenACapturedRunEndedOn) {
  PtySession session(Shell(R"sh(seq 1 7; printf '\033[?1049h\033[?25l\033[2;3H\033[31mred\033[0m plain')sh", 30, 4));
  ASSERT_EQ(session.WaitExit(), 0) << session.Describe();
  const std::string capture = session.HomeDir() + "/capture";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // vtreplay opens it.
  std::ofstream(capture, std::ios::binary) << session.Output();

  std::string replay;
  const std::string command = std::string(VTREPLAY_BINARY) + " --size 30x4 --styles --scrollback " + capture;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) replay.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0);

  // Both terminals got the same bytes and must agree; the two checks below pin down what they
  // show, as two wrong screens could also be equal.
  EXPECT_EQ(replay, "scrollback, 4 lines\n   |1\n   |2\n   |3\n   |4\n" + session.Screen().Dump() +
                        session.Screen().StyleMap());
  EXPECT_NE(replay.find("  2|  red plain\n"), std::string::npos) << replay;
  EXPECT_NE(replay.find("alternate screen 30x4, cursor 12,2 hidden\n"), std::string::npos) << replay;
}

}  // namespace
}  // namespace e2e

// The command line in a real terminal: a first argument that names no directory or file, and options we do
// not know or values out of their range, end the run with one line on standard error before the terminal is touched or a file written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;

using CommandLineE2e = e2e::VeldrixTest;

std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

constexpr const char* kTryHelp = "Try 'veldrix --help' for more information.\r\n";

TEST_F(CommandLineE2e, AFirstArgumentThatIsNoDirectoryOrFileOrAnUnknownOptionEndsTheRunAtOnce) {
  test_support::TempDir empty;  // no VELDRIX.CFG: a run that started here would write one
  test_support::WriteFile(empty / "a-file", "");
  struct Case {
    std::vector<std::string> args;
    std::string output;  // as the terminal receives it
  };
  const Case cases[] = {
      {{"nosuch"}, "veldrix: no such directory: nosuch\r\n"},
      {{"/NoViewer"}, "veldrix: no such directory: /NoViewer\r\n"},
      {{""}, "veldrix: no such directory: \r\n"},
      {{"x", "/NOVIEWER"}, "veldrix: no such directory: x\r\n"},
      {{"bad\x1b[2Jdir\a"}, "veldrix: no such directory: bad\u2190[2Jdir\u2022\r\n"},
      {{"-x"}, std::string("veldrix: unrecognized option '-x'\r\n") + kTryHelp},
      {{"-"}, std::string("veldrix: unrecognized option '-'\r\n") + kTryHelp},
      {{"-\x1b]0;owned\a", "."}, std::string("veldrix: unrecognized option '-\u2190]0;owned\u2022'\r\n") + kTryHelp},
      {{"--bogus=\x1b[31m"}, std::string("veldrix: unrecognized option '--bogus=\u2190[31m'\r\n") + kTryHelp},
      {{"--baud", "299", "a-file"},
       std::string("veldrix: --baud takes 300 to 115200 bits a second, not '299'\r\n") + kTryHelp},
      {{"--baud=115201"},
       std::string("veldrix: --baud takes 300 to 115200 bits a second, not '115201'\r\n") + kTryHelp},
      {{"--baud", "fast", "."},
       std::string("veldrix: --baud takes 300 to 115200 bits a second, not 'fast'\r\n") + kTryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    e2e::SessionOptions o = Options();
    o.cwd = empty.path().string();
    o.args = c.args;
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 2) << s.Describe();
    EXPECT_EQ(s.Output(), c.output);
    EXPECT_EQ(Names(empty.path()), std::set<std::string>{"a-file"});
    fs::remove(empty / "VELDRIX.CFG");  // so that one case's fault does not show in the next
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(CommandLineE2e, TheSwitchAndADirectoryStillStartTheBrowser) {
  const std::vector<std::string> cases[] = {{"/noviewer"}, {"--", pack.path().string()}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    e2e::SessionOptions o = Options();
    o.args = args;
    PtySession s(o);
    WaitStarted(s);
    s.SendKey(e2e::Key::kEsc);
    EXPECT_EQ(s.WaitExit(), 0) << s.Describe();
  }
}

}  // namespace

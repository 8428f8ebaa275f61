// The window display lives in a module of its own, loaded only when the window is chosen: a run in the terminal
// never maps SDL2 or Xlib, and a program without its module says so when the window is asked for, and goes to
// the terminal when auto chose the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness/child_process.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::PtySession;

using WindowModuleE2e = e2e::VeldrixTest;

// A display server's name that no server answers to, so no run here can open a window.
constexpr const char* kNoServer = ":65001";

std::string Maps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(WindowModuleE2e, TheTerminalRunMapsNoWindowLibraries) {
  e2e::SessionOptions options = Options();
  options.env["DISPLAY"] = kNoServer;
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText("section quick colors ::")) << s.Describe();
  const std::string maps = Maps(s.Pid());
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << maps;
  for (const char* library : {"libSDL2", "libX11", "veldrix-window.so"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
  }
}

// The program copied alone into a directory of its own, where no module lies beside it.
class WithoutModule : public WindowModuleE2e {
 protected:
  WithoutModule() { fs::copy_file(e2e::VeldrixBinary(), lone / "veldrix"); }
  test_support::TempDir lone;
};

TEST_F(WithoutModule, TheWindowAskedForSaysItIsMissing) {
  e2e::SessionOptions options = Options();
  options.binary = lone / "veldrix";
  options.env["DISPLAY"] = kNoServer;
  for (const bool by_option : {true, false}) {
    SCOPED_TRACE(by_option ? "--display=window" : "VELDRIX_DISPLAY=window");
    if (by_option)
      options.args = {"--display=window"};
    else
      options.env["VELDRIX_DISPLAY"] = "window";
    PtySession s(options);
    EXPECT_EQ(s.WaitExit(), 1) << s.Describe();
    EXPECT_EQ(s.Output(), "veldrix: the window display is not installed (veldrix-window.so is missing)\r\n");
    options.args.clear();
  }
}

TEST_F(WithoutModule, AutoGoesToTheTerminal) {
  e2e::Child veldrix;
  veldrix.Start({lone / "veldrix"}, {{"DISPLAY", kNoServer}, {"TERM", "xterm-256color"}}, lone / "veldrix.log", -1,
                pack.path().string());
  EXPECT_EQ(veldrix.Wait(10s), 1);
  EXPECT_EQ(test_support::ReadFile(lone / "veldrix.log"), "veldrix: standard input and output must be a terminal\n");
}

}  // namespace

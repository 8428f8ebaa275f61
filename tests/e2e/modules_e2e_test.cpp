// The window display, the archive reader and the ZIP writer live in modules of their own, each loaded only when
// a run needs it: a run in the terminal never maps SDL2 or Xlib, nor libarchive before an archive is entered,
// nor libzip before a pack is written into one; a program without its modules says so where it needs one
// (the window asked for, an archive entered, a ZIP pack), and goes on with what it has.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness/child_process.hpp"
#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/archive_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Key;
using e2e::PtySession;

using WindowModuleE2e = e2e::VeldrixTest;
using ModulesE2e = e2e::VeldrixTest;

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

bool Mapped(pid_t pid, const char* library) { return Maps(pid).find(library) != std::string::npos; }

// The bar from "." over "..", "out" and the files sorted after them, to the `n`th file.
void ToFile(PtySession& s, int n) {
  for (int k = 0; k < 2 + n; ++k) s.SendKey(Key::kDown);
}

TEST_F(ModulesE2e, VersionLoadsNoneOfTheModulesLibraries) {
  const std::string log = scratch / "loaded.log";
  e2e::Child veldrix;
  veldrix.Start({e2e::VeldrixBinary(), "--version"}, {{"LD_DEBUG", "libs"}}, log, -1, pack.path().string());
  ASSERT_EQ(veldrix.Wait(10s), 0);
  const std::string loaded = test_support::ReadFile(log);
  ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
  for (const char* library : {"libarchive", "libzip", "libxml2", "libcrypto", "libSDL2", "libX11", "veldrix-"}) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " is loaded:\n" << loaded;
  }
}

TEST_F(ModulesE2e, TheArchiveReaderIsLoadedByTheFirstArchiveEnteredAndTheZipWriterByNone) {
  test_support::WriteArchive(pack / "MORLEX.ZIP", {{"RED.ANS", "\x1B[1;31mred art"}});
  PtySession s(Options());
  WaitStarted(s);
  for (const char* library : {"libarchive", "veldrix-archive.so", "libzip", "veldrix-zip.so"}) {
    EXPECT_FALSE(Mapped(s.Pid(), library)) << library << " is mapped at the start";
  }
  ToFile(s, 1);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return e2e::Cells(p, 7, 6, 73) == "RED.ANS"; })) << s.Describe();
  EXPECT_TRUE(Mapped(s.Pid(), "veldrix-archive.so"));
  EXPECT_TRUE(Mapped(s.Pid(), "libarchive"));
  EXPECT_FALSE(Mapped(s.Pid(), "libzip"));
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

// Without the reader a file is still viewed, as what its name says, and the line under the browser tells why
// it was not entered; a pack's member, which only the reader gives, is refused before anything is written.
TEST_F(WithoutModule, AnArchiveIsViewedAsAFileAndTheBrowserSaysWhy) {
  test_support::WriteArchive(pack / "MORLEX.ZIP", {{"RED.ANS", "\x1B[1;31mred art"}});
  e2e::SessionOptions options = Options();
  options.binary = lone / "veldrix";
  PtySession s(options);
  WaitStarted(s);
  ToFile(s, 1);
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(1).find("PK") != std::string::npos; })) << s.Describe();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitForText("archives cannot be read: veldrix-archive.so is missing..")) << s.Describe();
}

TEST_F(WithoutModule, AZipPackIsRefusedOnTheStatusLine) {
  config_record::ConfigRecord record = PackConfig();
  record.destination.Assign(pack / "out/PACK.ZIP");
  test_support::WriteFile(pack / "VELDRIX.CFG", e2e::RecordBytes(record));
  test_support::WriteFile(pack / "A.ANS", "\x1B[1;31mA\r\n");
  e2e::SessionOptions options = Options();
  options.binary = lone / "veldrix";
  PtySession s(options);
  WaitStarted(s);
  ToFile(s, 1);
  s.SendText("1");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Row(22).find("1 / -MORLEX-") != std::string::npos; }))
      << s.Describe();
  s.SendKey(Key::kF10);
  ASSERT_TRUE(s.WaitForText("selecting sections to package..")) << s.Describe();
  s.SendText(" ");
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Cell(9, 5).text == "X"; })) << s.Describe();
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitForText("veldrix-zip.so is missing..")) << s.Describe();
  EXPECT_TRUE(fs::is_empty(pack / "out"));
}

}  // namespace

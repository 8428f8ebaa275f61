// A collection drawn to PNG with standard error on a terminal: one progress bar line kept in place, a failure
// on a line of its own above it, names made safe to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness/pty_session.hpp"
#include "e2e/veldrix_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;

using CollectionE2e = e2e::VeldrixTest;

size_t Characters(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST_F(CollectionE2e, AProgressBarThatFitsTheTerminalAndAFailureOnItsOwnLine) {
  if (!fs::exists("/usr/share/consolefonts/cp865-8x16.psf.gz")) GTEST_SKIP() << "no console font";
  std::string art;
  for (int row = 0; row < 100; ++row) art += "\x1b[3" + std::to_string(row % 8) + "m\xdb\xdb\xb1\xb0\r\n";
  fs::create_directories(pack.path() / "art");
  constexpr int kFiles = 10;
  for (int i = 0; i < kFiles; ++i) {
    test_support::WriteFile(pack / ("art/a-long-name-that-does-not-fit-the-bar-" + std::to_string(i) + ".ans"), art);
  }
  test_support::WriteFile(pack / "art/bad\x1b[2J\x1b]0;owned\a.adf", "short");

  e2e::SessionOptions o = Options(80, 10);
  o.args = {"--render", "art", "--output", "thumbs", "--jobs", "1"};
  PtySession s(o);
  ASSERT_EQ(s.WaitExit(std::chrono::seconds(120)), 1) << s.Describe();
  const std::string& out = s.Output();
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]0;"), std::string::npos);

  // Each time the bar is drawn it is the whole of one line, narrower than the terminal.
  size_t bars = 0;
  for (size_t at = out.find("\r["); at != std::string::npos; at = out.find("\r[", at + 1)) {
    const size_t end = out.find("\x1b[K", at);
    ASSERT_NE(end, std::string::npos);
    const std::string bar = out.substr(at + 1, end - at - 1);
    EXPECT_LT(Characters(bar), 80U) << bar;
    EXPECT_NE(bar.find("/11 "), std::string::npos) << bar;
    EXPECT_NE(bar.find(" files/s "), std::string::npos) << bar;
    ++bars;
  }
  EXPECT_GT(bars, 0U) << out;

  // What stays on the screen: the failure and the tally, the bar gone.
  const std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("veldrix: 'art/bad\u2190[2J\u2190]0;owned\u2022.adf' is not an ADF file"), std::string::npos)
      << s.Describe();
  EXPECT_NE(screen.find("veldrix: rendered 10 of 11 files in "), std::string::npos) << s.Describe();
  EXPECT_EQ(screen.find("files/s"), std::string::npos) << s.Describe();
  EXPECT_EQ(std::distance(fs::directory_iterator(pack.path() / "thumbs"), fs::directory_iterator()), kFiles);
}

}  // namespace

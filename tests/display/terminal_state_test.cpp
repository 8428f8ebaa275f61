// The restore bytes fed to a terminal model after output cut at any point of a sequence, as a crash or an
// abandoned output thread leaves it.
#include "display/terminal_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "display/kitty_graphics.hpp"
#include "display/pixel_writer.hpp"
#include "display/terminal_input.hpp"
#include "e2e/harness/terminal.hpp"
#include "support/kitty_model.hpp"

namespace display::terminal {
namespace {

TEST(RestoreBytes, NothingCutShortSwallowsThemAndWhatFollowsIsPlainText) {
  struct Cut {
    const char* what;
    std::string bytes;
  };
  const Cut cuts[] = {
      {"nothing", ""},
      {"an escape", "\x1b"},
      {"a colour's parameters", "\x1b[38;2;12"},
      {"a private mode", "\x1b[?104"},
      {"a title", "\x1b]2;veldr"},
      {"a device control string", "\x1bP1$r"},
      {"a glyph's UTF-8", "\xe2\x94"},
      {"an escape inside a title", "\x1b]2;x\x1b"},
  };
  for (const bool kitty : {false, true}) {
    // A string terminator and CAN first: the model takes a cut sequence's end more leniently than some
    // terminals do.
    EXPECT_TRUE(MakeRestoreBytes(true, kitty, true).View().starts_with("\x1b\\\x18"));
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::string(cut.what) + (kitty ? ", kitty keyboard" : ""));
      e2e::Terminal terminal(80, 25);
      terminal.Feed("$ veldrix\r\n\x1b[?1049h\x1b[?25l\x1b[H\x1b[1;31;44mframe ");
      terminal.Feed(cut.bytes);
      terminal.Feed(MakeRestoreBytes(true, kitty, true).View());
      terminal.Feed("$ ");
      EXPECT_FALSE(terminal.AltScreen());
      EXPECT_TRUE(terminal.CursorVisible());
      EXPECT_EQ(terminal.Row(1), "$ veldrix");
      // Back where the alternate screen was entered, then on a fresh line.
      EXPECT_EQ(terminal.Row(3), "$") << terminal.Dump();
      EXPECT_TRUE(terminal.Cell(1, 3).fg_default && terminal.Cell(1, 3).bg_default) << terminal.StyleMap();
    }
  }
}

TEST(RestoreBytes, TheProgramsImagesGoEvenWithAnUploadCutBetweenItsChunks) {
  constexpr uint32_t kFirst = 5000;
  std::string shown = "\x1b[?1049h";
  for (uint32_t id = kFirst; id < kFirst + 3; ++id) {
    kitty::AppendUpload(shown, {id, 1, 1, false}, std::vector<uint8_t>{1, 2, 3});
    kitty::AppendPlacement(shown, {.id = id});
  }
  std::string big;
  kitty::AppendUpload(big, {kFirst + kImageIds - 1, 2048, 1, false}, std::vector<uint8_t>(3 * 2048, 7));
  const std::string cuts[] = {"", big.substr(0, big.find("\x1b\\") + 2), big.substr(0, 6000)};
  for (const std::string& cut : cuts) {
    SCOPED_TRACE(cut.size());
    test_support::KittyModel model(9, 16);
    model.Feed(shown + cut);
    ASSERT_EQ(model.Placements().size(), 3u);
    model.Feed(MakeRestoreBytes(true, false, true, kFirst).View());
    EXPECT_TRUE(model.Images().empty());
    EXPECT_TRUE(model.Placements().empty());
  }
  EXPECT_EQ(MakeRestoreBytes(true, false, true).View().find("\x1b_G"), std::string_view::npos);
}

// The text palette set on the colours the terminal named, and given back as it named them by every restore
// that leaves the alternate screen; a terminal that named none gets neither.
TEST(TextPalette, SetsTheNamedColoursAndTheRestoreGivesThemBackAsNamed) {
  std::array<std::string, 16> answered;
  answered[0] = "rgb:0000/0000/0000";
  answered[3] = "rgb:cdcd/cdcd/0000";
  answered[15] = "#ffffff";
  const TextPalette palette = MakeTextPalette(answered);
  EXPECT_EQ(palette.set, "\x1b]4;0;rgb:00/00/00;3;rgb:aa/55/00;15;rgb:ff/ff/ff\x1b\\");
  EXPECT_EQ(palette.back, "\x1b]4;0;rgb:0000/0000/0000;3;rgb:cdcd/cdcd/0000;15;#ffffff\x1b\\");
  EXPECT_EQ(MakeTextPalette({}).set, "");
  EXPECT_EQ(MakeTextPalette({}).back, "");

  answered.fill(std::string(kLongestColourName, 'x'));
  const TextPalette longest = MakeTextPalette(answered);
  ASSERT_LE(longest.back.size(), kColoursBackBytes);
  for (const bool kitty : {false, true}) {
    const RestoreBytes restore = MakeRestoreBytes(true, kitty, true, 1000, false, longest.back);
    EXPECT_NE(restore.View().find(longest.back), std::string_view::npos);
    EXPECT_LT(restore.View().find(longest.back), restore.View().find("\x1b[?1049l"));
    EXPECT_EQ(MakeRestoreBytes(false, kitty, true, 1000, false, longest.back).View().find("\x1b]4"),
              std::string_view::npos);
  }
}

// What a shell after the program reads of what was pending: the reports go, and a key typed after them loses
// only the byte (or escape sequence) that shows it is not one.
TEST(KeyReports, AreReadOffUpToTheFirstByteThatIsNotOne) {
  constexpr std::string_view kReports = "\x1b[99;5:3u\x1b[57442;5:3u\x1b[1;5:3A\x1b[99;5;99u";
  struct Case {
    std::string pending;
    std::string left;
  } cases[] = {
      {std::string(kReports), ""},
      {std::string(kReports) + "ls\r", "s\r"},
      {std::string(kReports) + "\x1b[Als", "ls"},
      {std::string(kReports) + "\x1bxls", "ls"},
      {std::string(kReports) + "\x1b[5~ls", "ls"},
      {"ls", "s"},
      {"\x1b[57442;5:3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pending);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ASSERT_EQ(write(fds[1], c.pending.data(), c.pending.size()), static_cast<ssize_t>(c.pending.size()));
    ReadOffKeyReports(fds[0], 0);
    std::string left(64, '\0');
    const ssize_t n = read(fds[0], left.data(), left.size());
    left.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(left, c.left);
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace display::terminal

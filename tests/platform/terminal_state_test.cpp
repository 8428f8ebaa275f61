// The restore bytes fed to a terminal model after output cut at any point of a sequence, as a crash or an
// abandoned output thread leaves it.
#include "platform/display/terminal_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "e2e/harness/terminal.hpp"

namespace platform::terminal {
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

}  // namespace
}  // namespace platform::terminal

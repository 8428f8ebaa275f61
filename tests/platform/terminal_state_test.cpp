// The restore bytes fed to a terminal model after output cut at any point of a sequence, as a crash or an
// abandoned output thread leaves it.
#include "platform/display/terminal_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "e2e/harness/terminal.hpp"
#include "platform/display/kitty_graphics.hpp"
#include "platform/display/pixel_writer.hpp"
#include "support/kitty_model.hpp"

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

}  // namespace
}  // namespace platform::terminal

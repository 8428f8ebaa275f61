/*
 * Checks palette fades, saving the screen to a scratch file, and the cursor and background
 * settings on a headless machine. The fades work on the live palette: ReadPalette takes a copy
 * first, FadeOut darkens the entries to black, and FadeIn moves them towards the copy. StashScreen
 * works as a pair in the same way, writing the screen with true and with false restoring it and
 * deleting the file.
 */
#include "console/screen_services.hpp"

#include <filesystem>

#include "console/text_console.hpp"
#include "platform/halt.hpp"
#include "platform/scratch_dir.hpp"
#include "support/headless_machine.hpp"

namespace screen_services {
namespace {

class ScreenServices : public test_support::HeadlessMachine {
 protected:
  // The directory must exist before a test stashes the screen in it.
  ScreenServices() { scratch.Create(); }

  platform::scratch_dir::ScratchDir scratch;
};

TEST_F(ScreenServices, FadeOutComponentsReachBlackOnSchedule) {
  struct Case {
    uint8_t start;
    int zero_at_step;
    uint8_t after_first;
  };
  // Bright components fall faster at first: 63 drops to 61 in one step and is black after 41,
  // while 21 loses one a step and needs all 21.
  for (const Case c : {Case{63, 41, 61}, Case{42, 34, 40}, Case{21, 21, 20}, Case{1, 1, 0}}) {
    SetDacEntry(5, c.start, c.start, 0);
    // Steps count from 1, so 0 means black was not reached yet and fails the comparison if it
    // never is.
    int zero_at = 0;
    for (int step = 1; step <= kFadeSteps; ++step) {
      FadeOutStep(step);
      const platform::Rgb6 e = GetDacEntry(5);
      if (step == 1) {
        EXPECT_EQ(e.r, c.after_first) << int(c.start);
      }
      EXPECT_EQ(e.b, 0);  // a zero is never touched
      if (e.r == 0 && zero_at == 0) zero_at = step;
    }
    EXPECT_EQ(zero_at, c.zero_at_step) << int(c.start);
  }
}

TEST_F(ScreenServices, FadeOutThenInTakes128FramesAndRestoresThePalette) {
  std::array<platform::Rgb6, 64> before{};
  for (uint8_t i = 0; i < 64; ++i) before[i] = GetDacEntry(i);
  const uint64_t start = display().FrameCount();
  // Has to be read before FadeOut, which overwrites the entries that FadeIn needs as its targets.
  const Palette saved = ReadPalette();
  FadeOut();
  for (uint8_t i = 0; i < 64; ++i) EXPECT_EQ(GetDacEntry(i), (platform::Rgb6{})) << int(i);
  FadeIn(saved);
  for (uint8_t i = 0; i < 64; ++i) EXPECT_EQ(GetDacEntry(i), before[i]) << int(i);
  EXPECT_EQ(display().FrameCount() - start, 128u);
}

TEST_F(ScreenServices, FadeInFromBlackReaches63AtStep63AndMovesDownOneAStep) {
  SetDacEntry(1, 63, 10, 0);
  const Palette saved = ReadPalette();
  // Red now has to climb from 0 to 63 while green falls from 20 to 10, so one entry covers both
  // directions.
  SetDacEntry(1, 0, 20, 0);
  for (int step = 1; step <= 64; ++step) {
    FadeInStep(saved);
    const platform::Rgb6 e = GetDacEntry(1);
    if (step == 62) {
      EXPECT_EQ(e.r, 62);
    }
    if (step == 63) {
      EXPECT_EQ(e.r, 63);
    }
    if (step == 1) {
      EXPECT_EQ(e.g, 19);
    }
  }
  // Red arrived at step 63 and green at step 10; the steps after that must not overshoot.
  EXPECT_EQ(GetDacEntry(1), (platform::Rgb6{63, 10, 0}));
}

TEST_F(ScreenServices, StashRoundTripLeavesNoFile) {
  text_console::SetCurrentAttribute(0x4E);
  text_console::WriteText("browser screen");
  const std::array<uint8_t, 4000> saved = [&] {
    std::array<uint8_t, 4000> a{};
    std::copy_n(text_console::Screen().begin(), 4000, a.begin());
    return a;
  }();
  StashScreen(true, scratch);
  const std::string stash = scratch.PathOf(kStashFileName);
  // 80 columns by 25 rows, with a character and an attribute byte for each cell.
  EXPECT_EQ(std::filesystem::file_size(stash), 4000u);
  // Without clearing, the comparison below would pass even if nothing were restored.
  text_console::ClearScreen();
  StashScreen(false, scratch);
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), text_console::Screen().begin()));
  EXPECT_FALSE(std::filesystem::exists(stash));
}

TEST_F(ScreenServices, RestoringAMissingStashIsARuntimeError) {
  try {
    StashScreen(false, scratch);
    FAIL() << "no end";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 2);
    // Only the start and the tail are compared, since the scratch directory's path stands between
    // them.
    EXPECT_TRUE(end.Text().starts_with("Runtime error 2 at StashScreen.\n-- could not open ")) << end.Text();
    EXPECT_NE(end.Text().find("VELDRIX.$$$: No such file or directory"), std::string::npos) << end.Text();
  }
}

TEST_F(ScreenServices, CursorShapesAndBrightBackground) {
  ShowCursor();
  EXPECT_EQ(vga().cursor.shape, 0x0506);
  HideCursor();
  EXPECT_FALSE(vga().cursor.Visible());
  SetBrightBackground();
  // Bit 7 of an attribute means either blinking or a bright background, so blinking has to be off.
  EXPECT_FALSE(vga().attributes.BlinkEnabled());
}

}  // namespace
}  // namespace screen_services

#include "shell/display_choice.hpp"

#include <gtest/gtest.h>

namespace display_choice {
namespace {

TEST(DisplayChoice, AskedForOrChosenByWhereTheProgramStarted) {
  struct Case {
    const char* requested;
    bool on_terminal, desktop;
    Kind kind;
  } cases[] = {
      {"terminal", false, true, Kind::kTerminal},
      {"window", true, false, Kind::kWindow},  // asked for: tried, and its failure said
      // Auto: a run from a shell stays in its terminal, a run from a launcher opens the window.
      {"", true, true, Kind::kTerminal},
      {"auto", true, true, Kind::kTerminal},
      {"", false, true, Kind::kWindow},
      {"auto", false, true, Kind::kWindow},
      {"", false, false, Kind::kTerminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requested) + (c.on_terminal ? " on a terminal" : "") + (c.desktop ? " desktop" : ""));
    const Choice choice = Choose(c.requested, "--display", c.on_terminal, c.desktop);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.error, "");
  }
}

TEST(DisplayChoice, AnUnknownValueIsAnErrorNamingWhereItCameFrom) {
  EXPECT_EQ(Choose("Window", "--display", false, true).error,
            "veldrix: --display takes terminal, window or auto, not 'Window'\n");
  EXPECT_EQ(Choose("sdl", "VELDRIX_DISPLAY", false, true).error,
            "veldrix: VELDRIX_DISPLAY takes terminal, window or auto, not 'sdl'\n");
}

}  // namespace
}  // namespace display_choice

#include "display/window_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/terminal_input.hpp"
#include "platform/keyboard.hpp"

namespace display::window {
namespace {

constexpr HeldStates kNone{};
constexpr HeldStates kShift{.shift = true};
constexpr HeldStates kCtrl{.ctrl = true};
constexpr HeldStates kAlt{.alt = true};
constexpr HeldStates kCaps{.caps_lock = true};
constexpr HeldStates kCapsShift{.shift = true, .caps_lock = true};
constexpr HeldStates kNum{.num_lock = true};
constexpr HeldStates kNumShift{.shift = true, .num_lock = true};

struct Case {
  SDL_Scancode key;
  HeldStates held;
  uint8_t scan;
  std::optional<uint8_t> character;
};

TEST(WindowKeys, ScanCodesAndTheCharactersTheBiosTypes) {
  const Case cases[] = {
      // Letters: shift and caps lock each swap the case; ctrl gives the control code, alt an extended key.
      {SDL_SCANCODE_A, kNone, 0x1E, 'a'},
      {SDL_SCANCODE_A, kShift, 0x1E, 'A'},
      {SDL_SCANCODE_A, kCaps, 0x1E, 'A'},
      {SDL_SCANCODE_A, kCapsShift, 0x1E, 'a'},
      {SDL_SCANCODE_Z, kCtrl, 0x2C, 0x1A},
      {SDL_SCANCODE_Y, kAlt, 0x15, 0},
      // Caps lock leaves the other keys alone; ctrl has a character for a few of them only.
      {SDL_SCANCODE_1, kCaps, 0x02, '1'},
      {SDL_SCANCODE_1, kShift, 0x02, '!'},
      {SDL_SCANCODE_2, kCtrl, 0x03, 0x00},
      {SDL_SCANCODE_6, kCtrl, 0x07, 0x1E},
      {SDL_SCANCODE_LEFTBRACKET, kCtrl, 0x1A, 0x1B},
      {SDL_SCANCODE_1, kCtrl, 0x02, std::nullopt},
      {SDL_SCANCODE_RETURN, kNone, platform::scan::kEnter, 13},
      {SDL_SCANCODE_RETURN, kCtrl, platform::scan::kEnter, 10},
      {SDL_SCANCODE_BACKSPACE, kCtrl, platform::scan::kBackspace, 0x7F},
      {SDL_SCANCODE_TAB, kShift, platform::scan::kTab, 0},
      {SDL_SCANCODE_ESCAPE, kNone, platform::scan::kEsc, 27},
      // The grey keys are extended; the keypad gives digits with num lock, or shift without it.
      {SDL_SCANCODE_UP, kNone, platform::scan::kUp, 0},
      {SDL_SCANCODE_UP, kNum, platform::scan::kUp, 0},
      {SDL_SCANCODE_KP_8, kNone, platform::scan::kUp, 0},
      {SDL_SCANCODE_KP_8, kNum, platform::scan::kUp, '8'},
      {SDL_SCANCODE_KP_8, kNumShift, platform::scan::kUp, 0},
      {SDL_SCANCODE_KP_8, kShift, platform::scan::kUp, '8'},
      {SDL_SCANCODE_KP_PERIOD, kNone, platform::scan::kDelete, 0},
      {SDL_SCANCODE_KP_ENTER, kNone, platform::scan::kEnter, 13},
      {SDL_SCANCODE_KP_DIVIDE, kNone, 0x35, '/'},
      {SDL_SCANCODE_PAGEDOWN, kShift, platform::scan::kPageDown, 0},
      {SDL_SCANCODE_F1, kNone, platform::scan::kF1, 0},
      {SDL_SCANCODE_F10, kNone, platform::scan::kF10, 0},
      {SDL_SCANCODE_F12, kNone, 0x58, 0},
      // The shift and lock keys have codes for a hook, and nothing for the BIOS buffer.
      {SDL_SCANCODE_LSHIFT, kNone, 0x2A, std::nullopt},
      {SDL_SCANCODE_RCTRL, kCtrl, 0x1D, std::nullopt},
      {SDL_SCANCODE_CAPSLOCK, kNone, 0x3A, std::nullopt},
      // A key a PC keyboard does not have.
      {SDL_SCANCODE_AUDIOPLAY, kNone, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SDL key " + std::to_string(c.key) + " shift " + std::to_string(c.held.shift) + " ctrl " +
                 std::to_string(c.held.ctrl) + " alt " + std::to_string(c.held.alt) + " caps " +
                 std::to_string(c.held.caps_lock) + " num " + std::to_string(c.held.num_lock));
    EXPECT_EQ(PcScanCode(c.key), c.scan);
    EXPECT_EQ(BiosCharacter(c.key, c.held), c.character);
  }
}

// A character typed in the window reaches the program as the same (character, scan code) pair as when typed in
// a terminal: the two tables of the US layout agree on every printable key.
TEST(WindowKeys, TypingAgreesWithTheTerminalOnEveryPrintableCharacter) {
  std::set<uint8_t> checked;
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    const auto key = static_cast<SDL_Scancode>(k);
    // The keypad's characters are on the main keys too, where a terminal sends them from.
    if (key >= SDL_SCANCODE_KP_DIVIDE && key <= SDL_SCANCODE_NONUSBACKSLASH) continue;
    for (const HeldStates held : {kNone, kShift}) {
      const std::optional<uint8_t> c = BiosCharacter(key, held);
      if (!c || *c < 0x20 || *c > 0x7E) continue;
      std::vector<terminal::InputEvent> events;
      terminal::InputDecoder decoder;
      decoder.Feed(std::string(1, static_cast<char>(*c)), 0, events);
      ASSERT_EQ(events.size(), 1u) << *c;
      EXPECT_EQ(events[0].key.scan, PcScanCode(key)) << "'" << *c << "'";
      EXPECT_EQ(events[0].key.character, *c);
      checked.insert(*c);
    }
  }
  EXPECT_EQ(checked.size(), 95u);  // every printable ASCII character
}

TEST(WindowKeys, CtrlCAndCtrlBreakAreTheBreak) {
  EXPECT_TRUE(IsBreak(SDL_SCANCODE_C, kCtrl));
  EXPECT_TRUE(IsBreak(SDL_SCANCODE_PAUSE, kCtrl));
  EXPECT_FALSE(IsBreak(SDL_SCANCODE_C, kNone));
  EXPECT_FALSE(IsBreak(SDL_SCANCODE_C, kShift));
  EXPECT_FALSE(IsBreak(SDL_SCANCODE_D, kCtrl));
}

}  // namespace
}  // namespace display::window

#pragma once
// The window's keys as a PC keyboard sends them: each physical key's set-1 make code, and the character the
// BIOS types for it with the shift states held. The BIOS knows the US layout only, and so does this.
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

namespace display::window {

struct HeldStates {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// The key's set-1 make code (the E0h prefix of the grey keys dropped, as the BIOS reports them); 0 for a key a
// PC keyboard does not have.
uint8_t PcScanCode(SDL_Scancode key);

// What the BIOS puts beside the scan code in its buffer: the character, 0 for an extended key (the arrows, the
// function keys, Alt with a key), or nothing at all for the shift and lock keys and for Ctrl with a key that has
// no control character.
std::optional<uint8_t> BiosCharacter(SDL_Scancode key, HeldStates held);

// Ctrl-C and Ctrl-Break stop the program instead of typing.
bool IsBreak(SDL_Scancode key, HeldStates held);

}  // namespace display::window

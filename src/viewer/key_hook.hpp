#pragma once
// The viewer's own keyboard handler: while a picture scrolls it takes every raw make and break code instead
// of the BIOS, and keeps one flag per key, so motion follows keys as long as they are held.
#include <array>
#include <cstdint>

#include "platform/keyboard.hpp"

namespace key_hook {

class KeyHook {
 public:
  // Every flag clear; takes the keyboard's hook.
  explicit KeyHook(platform::Keyboard& keyboard);
  // Gives the keyboard back to the BIOS with its type-ahead empty.
  ~KeyHook();
  KeyHook(const KeyHook&) = delete;
  KeyHook& operator=(const KeyHook&) = delete;

  // Whether the key with this scan code (0..127) is held, as far as the handler has heard.
  bool KeyDown(uint8_t scan_code) const { return key_down_[scan_code & 0x7F] != 0; }
  // Its make codes so far, each repeat of a held key among them: a key pressed again within the time a terminal's
  // press counts as held shows here, not in KeyDown.
  uint32_t Presses(uint8_t scan_code) const { return presses_[scan_code & 0x7F]; }
  // One raw code: bit 7 clear for a press, set for a release. An E0h prefix only clears flag 60h.
  void KeyHandler(uint8_t scan_code);
  // Every key counts as let go until its next make code.
  void ForgetHeld() { key_down_.fill(0); }
  // Drops every key in the BIOS type-ahead buffer.
  void EmptyTypeAhead() { keyboard_.Flush(); }

 private:
  platform::Keyboard& keyboard_;
  std::array<uint8_t, 128> key_down_{};
  std::array<uint32_t, 128> presses_{};
};

}  // namespace key_hook

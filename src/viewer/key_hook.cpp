/*
 * Turns raw scan codes into held flags and press counts through a callback bound to this object,
 * unhooked before the flush.
 */
#include "viewer/key_hook.hpp"

namespace key_hook {

KeyHook::KeyHook(platform::Keyboard& keyboard) : keyboard_(keyboard) {
  keyboard_.InstallHook([this](uint8_t scan_code) { KeyHandler(scan_code); });
}

KeyHook::~KeyHook() {
  keyboard_.RemoveHook();
  EmptyTypeAhead();
}

void KeyHook::KeyHandler(uint8_t scan_code) {
  const bool make = (scan_code & platform::scan::kBreakBit) == 0;
  key_down_[scan_code & 0x7F] = make ? 1 : 0;
  // A make code has bit 7 clear, so the index stays below 128.
  if (make) ++presses_[scan_code];
}

}  // namespace key_hook

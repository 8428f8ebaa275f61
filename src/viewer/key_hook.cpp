/*
 * Keeps one held flag for each 7-bit scan code, written by KeyHandler and read by KeyDown. Flags
 * are cleared before the hook goes in, so no key held in an earlier view counts as down.
 */
#include "viewer/key_hook.hpp"

#include <array>

#include "platform/keyboard.hpp"
#include "platform/machine.hpp"

namespace key_hook {
namespace {

std::array<uint8_t, 128> key_down{};

}  // namespace

bool KeyDown(uint8_t scan_code) { return key_down[scan_code & 0x7F] != 0; }

void InstallKeyHook() {
  key_down.fill(0);
  platform::TheMachine().keyboard.InstallHook(KeyHandler);
}

void KeyHandler(uint8_t scan_code) {
  key_down[scan_code & 0x7F] = (scan_code & platform::scan::kBreakBit) == 0 ? 1 : 0;
}

void RemoveKeyHook() {
  platform::TheMachine().keyboard.RemoveHook();
  EmptyTypeAhead();
}

void EmptyTypeAhead() { platform::TheMachine().keyboard.Flush(); }

}  // namespace key_hook

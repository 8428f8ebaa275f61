#pragma once
// The viewer's own keyboard handler: while a picture scrolls it takes every raw make and break code instead
// of the BIOS, and keeps one flag per key, so motion follows keys as long as they are held.
#include <cstdint>

namespace key_hook {

// Whether the key with this scan code (0..127) is held, as far as the handler has heard.
bool KeyDown(uint8_t scan_code);

// Clears every flag and takes the keyboard's hook.
void InstallKeyHook();
// One raw code: bit 7 clear for a press, set for a release. An E0h prefix only clears flag 60h.
void KeyHandler(uint8_t scan_code);
// Gives the keyboard back to the BIOS with its type-ahead empty.
void RemoveKeyHook();

// Drops every key in the BIOS type-ahead buffer.
void EmptyTypeAhead();

}  // namespace key_hook

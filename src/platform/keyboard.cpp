/*
 * Hands each key press and release to an installed hook, or without one queues presses first in,
 * first out. The data port is set first, so a hook can read it.
 */
#include "platform/keyboard.hpp"

namespace platform {

void Keyboard::Make(uint8_t scan_code, uint8_t character) {
  data_port_ = scan_code & 0x7F;
  if (hook_) {
    hook_(data_port_);
    return;
  }
  buffer_.push_back({character, data_port_});
}

void Keyboard::Break(uint8_t scan_code) {
  data_port_ = static_cast<uint8_t>(scan_code | scan::kBreakBit);
  if (hook_) hook_(data_port_);
}

std::optional<KeyPair> Keyboard::TakeKey() {
  if (buffer_.empty()) return std::nullopt;
  const KeyPair k = buffer_.front();
  buffer_.pop_front();
  return k;
}

bool Keyboard::TakeBreak() {
  const bool pending = break_pending_;
  break_pending_ = false;
  return pending;
}

}  // namespace platform

#pragma once
// The keyboard as the program sees it: the BIOS type-ahead buffer of (character, scan code) pairs, the data
// port that holds the last scan code, Ctrl-Break, and the hook that takes raw make and break codes instead
// of the BIOS while a picture is scrolled.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace platform {

struct KeyPair {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scan = 0;
  friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

namespace scan {
inline constexpr uint8_t kEsc = 0x01;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kP = 0x19;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF1 = 0x3B;
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
inline constexpr uint8_t kBreakBit = 0x80;
}  // namespace scan

class Keyboard {
 public:
  using Hook = std::function<void(uint8_t scan_code)>;

  // A key went down (or repeats). Without a hook the pair enters the type-ahead buffer.
  void Make(uint8_t scan_code, uint8_t character);
  // A key went up.
  void Break(uint8_t scan_code);

  bool KeyWaiting() const { return !buffer_.empty(); }
  std::optional<KeyPair> TakeKey();
  void Flush() { buffer_.clear(); }

  // While installed, every make and break code goes to the hook and nothing reaches the buffer.
  void InstallHook(Hook hook) { hook_ = std::move(hook); }
  void RemoveHook() { hook_ = nullptr; }
  bool HookInstalled() const { return static_cast<bool>(hook_); }

  // Port 60h: the last scan code, bit 7 set for a release.
  uint8_t DataPort() const { return data_port_; }

  void SignalBreak() { break_pending_ = true; }
  bool BreakPending() const { return break_pending_; }
  // True once per Ctrl-Break.
  bool TakeBreak();

 private:
  std::deque<KeyPair> buffer_;
  Hook hook_;
  uint8_t data_port_ = 0;
  bool break_pending_ = false;
};

}  // namespace platform

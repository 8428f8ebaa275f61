#pragma once
// Turns the bytes a terminal sends for keys into PC key events: BIOS (character, scan code) pairs, with
// press, repeat and release where the terminal reports them. Pure: the caller reads the tty and passes the
// time in, so nothing here waits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace display::terminal {

// How long a lone Esc byte waits for the rest of a sequence before it counts as the Esc key. Terminals write
// a key's sequence in one go, so its bytes arrive well inside this even when ssh or tmux split the read.
inline constexpr int64_t kEscTimeoutMs = 50;

// A bare press with no repeat after it counts as held this long: 7 frames of the 70 Hz text screen.
inline constexpr int64_t kBarePressHoldMs = 100;

// A key reported released sooner than this after its press stays down until then: two frames of the 70 Hz
// text screen, so that a program that looks at the keys once a frame still sees a tap.
inline constexpr int64_t kShortestPressMs = 30;

// The longest colour name a colour reply may give ("rgb:ffff/ffff/ffff" is 18 characters).
inline constexpr size_t kLongestColourName = 32;

struct KeyEvent {
  enum class Kind : uint8_t { kPress, kRepeat, kRelease };
  static constexpr uint8_t kShift = 1;
  static constexpr uint8_t kAlt = 2;
  static constexpr uint8_t kCtrl = 4;

  Kind kind = Kind::kPress;
  uint8_t scan = 0;       // the key's own scan code, whatever the modifiers; 0 for characters with no key
  uint8_t character = 0;  // code page 437; shift and ctrl applied as the BIOS does, 0 for extended keys
  // kShift | kAlt | kCtrl held with the key. Alt is left out of the character: the BIOS turns Alt+key into
  // (0, scan) and its extended combinations into scan codes of their own, which is the BIOS model's business.
  uint8_t modifiers = 0;

  bool operator==(const KeyEvent&) const = default;
};

struct InputEvent {
  enum class Type : uint8_t {
    kKey,
    kCtrlBreak,
    kSuspend,
    kKittyKeyboardReply,
    kDeviceAttributesReply,  // `ok` when it lists attribute 4, sixel graphics
    kGraphicsReply,          // to a kitty graphics command: `id`, and `ok` when it was taken
    kCellSizeReply,          // the character cell in pixels: `width` and `height`
    kColourReply,            // to an OSC 4 colour query: the colour numbered `id`, as the terminal names it in `text`
    // XTSMGRAPHICS: item `id`, `ok` when it answered, its value in `width` (and `height` for a geometry)
    kGraphicsAttributesReply,
  };
  Type type = Type::kKey;
  KeyEvent key;  // for kKey only
  uint32_t id = 0;
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string text{};

  bool operator==(const InputEvent&) const = default;
};

// Decodes xterm-compatible key input: text as UTF-8, keys as C0 controls and CSI/SS3 sequences, the kitty
// keyboard protocol's CSI u forms and event types, xterm's modifyOtherKeys form, and the replies to the kitty
// flags query, to primary device attributes, to XTSMGRAPHICS, to the cell size query (CSI 16 t), to kitty
// graphics commands (APC G ... ST, which a terminal sends only in reply: Esc _ followed by anything but G stays
// Alt+_) and to colour queries (OSC 4 ... ST or BEL; Esc ] followed by anything but 4 stays Alt+]). A sequence
// may arrive split anywhere across Feed calls;
// sequences it does not know are swallowed whole. Esc followed by a key is Alt+key.
class InputDecoder {
 public:
  // Decodes bytes read at now_ms. A lone Esc still pending from an earlier call is first resolved as the Esc
  // key if it has waited kEscTimeoutMs, so the result does not depend on whether Tick ran in between.
  void Feed(std::string_view bytes, int64_t now_ms, std::vector<InputEvent>& out);

  // Call when no byte has arrived by NextDeadlineMs: resolves a pending lone Esc once it is old enough.
  void Tick(int64_t now_ms, std::vector<InputEvent>& out);

  // When Tick must be called, if a lone Esc is pending. With the kitty keyboard protocol too: a terminal
  // that speaks it may still send the Esc key as a bare byte (on a screen where the flags are not pushed).
  std::optional<int64_t> NextDeadlineMs() const;

 private:
  enum class State : uint8_t { kGround, kEscape, kSequence, kUtf8, kApcStart, kApc, kApcEscape };
  enum class Intro : uint8_t { kCsi, kSs3, kLinuxFunction };

  void Step(uint8_t byte, int64_t now_ms, std::vector<InputEvent>& out);
  void Ground(uint8_t byte, int64_t now_ms, std::vector<InputEvent>& out);
  void Dispatch(uint8_t final_byte, std::vector<InputEvent>& out);
  void DispatchString(std::vector<InputEvent>& out);
  void DispatchGraphicsReply(std::vector<InputEvent>& out);
  void DispatchColourReply(std::vector<InputEvent>& out);
  void ResolveLoneEsc(int64_t now_ms, std::vector<InputEvent>& out);
  void EmitKey(uint8_t scan, uint8_t character, uint8_t modifiers, std::vector<InputEvent>& out);
  void EmitSignal(InputEvent::Type type, std::vector<InputEvent>& out);

  State state_ = State::kGround;
  Intro intro_ = Intro::kCsi;
  std::string sequence_;  // parameter and intermediate bytes of the sequence being read
  bool sequence_overflow_ = false;
  bool alt_ = false;  // an Esc prefix waits for the key it modifies
  bool osc_ = false;  // the control string read is an OSC, not an APC
  int64_t esc_ms_ = 0;
  char32_t utf8_code_point_ = 0;
  int utf8_remaining_ = 0;
  uint8_t utf8_low_ = 0x80;  // the range of the next continuation byte, narrower after E0, ED, F0 and F4
  uint8_t utf8_high_ = 0xBF;
};

// Infers releases for terminals that report only presses. A bare press counts as held for kBarePressHoldMs;
// presses of a key already held are its auto-repeat, and it stays held until none has come for 1.5 times
// the interval between the last two. Keys are tracked independently. Not needed with the kitty protocol,
// whose releases are real.
class HoldTracker {
 public:
  // Takes a key event from the decoder. Emits the releases due by now_ms, then the event itself: a press of a
  // key already held as kRepeat. A release (should one come) passes through and ends the hold.
  void Feed(const KeyEvent& key, int64_t now_ms, std::vector<KeyEvent>& out);

  // Emits the releases due by now_ms, earliest first.
  void Tick(int64_t now_ms, std::vector<KeyEvent>& out);

  // When the next release is due, if a key is held.
  std::optional<int64_t> NextDeadlineMs() const;

 private:
  struct Held {
    KeyEvent key;  // the latest press, which its release repeats
    int64_t last_ms;
    int64_t release_ms;
  };
  std::vector<Held> held_;
};

// Keeps every key down for at least kShortestPressMs, for terminals that report releases (the kitty protocol
// reports a quick tap's press and release together). Keys are tracked independently.
class ShortPressKeeper {
 public:
  // Emits the releases due by now_ms, then the event itself unless it is a release that must wait. A press of
  // a key whose release waits lets that release go first.
  void Feed(const KeyEvent& key, int64_t now_ms, std::vector<KeyEvent>& out);

  // Emits the releases due by now_ms, earliest first.
  void Tick(int64_t now_ms, std::vector<KeyEvent>& out);

  // When the next waiting release is due.
  std::optional<int64_t> NextDeadlineMs() const;

 private:
  struct Down {
    KeyEvent key;
    int64_t press_ms;
    bool released;  // the release waits until press_ms + kShortestPressMs
  };
  std::vector<Down> down_;
};

}  // namespace display::terminal

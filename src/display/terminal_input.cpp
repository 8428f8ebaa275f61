/*
 * Turns the byte stream of a terminal into key, signal and reply events, then offers two trackers
 * that adjust when key releases happen. InputDecoder is a state machine driven byte by byte: Feed
 * settles an overdue Esc, then Step routes plain input to Ground and finished sequences to
 * Dispatch or DispatchString, which read the text gathered in sequence_. The state outlives each
 * call, so the caller must also call Tick when NextDeadlineMs falls due. HoldTracker and
 * ShortPressKeeper share that scheme of Feed, Tick and deadline but work on KeyEvents, one
 * inferring releases and the other delaying them.
 */
#include "display/terminal_input.hpp"

#include <algorithm>
#include <array>

#include "text/cp437.hpp"

namespace display::terminal {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kShift = KeyEvent::kShift;
constexpr uint8_t kAlt = KeyEvent::kAlt;
constexpr uint8_t kCtrl = KeyEvent::kCtrl;
constexpr uint32_t kCapsLockBit = 64;  // in the terminal's modifier parameter, less one

// Longer sequences than any key or reply are garbage: read to their end, keep nothing.
constexpr size_t kMaxSequenceBytes = 128;

// One key as the PC sees it: its scan code and its code page 437 character, 0 where it types none.
struct Key {
  uint8_t scan;
  uint8_t character;
};

constexpr Key kEsc{0x01, 27};
constexpr Key kBackspace{0x0E, 8};
constexpr Key kTab{0x0F, 9};
constexpr Key kEnter{0x1C, 13};
constexpr Key kHome{0x47, 0};
constexpr Key kUp{0x48, 0};
constexpr Key kPageUp{0x49, 0};
constexpr Key kLeft{0x4B, 0};
constexpr Key kBegin{0x4C, 0};  // keypad 5 with num lock off
constexpr Key kRight{0x4D, 0};
constexpr Key kEnd{0x4F, 0};
constexpr Key kDown{0x50, 0};
constexpr Key kPageDown{0x51, 0};
constexpr Key kInsert{0x52, 0};
constexpr Key kDelete{0x53, 0};

// Valid for 1 to 12. The scan codes come in two runs: F1 to F10 are 0x3B to 0x44, while F11 and
// F12 are 0x85 and 0x86.
constexpr Key FunctionKey(int n) { return {static_cast<uint8_t>(n <= 10 ? 0x3A + n : 0x85 + (n - 11)), 0}; }

// The US layout: which key types each ASCII character, and whether with shift.
struct AsciiTables {
  // Indexed by ASCII character; 0 where no key of the layout types it, as for the control codes.
  std::array<uint8_t, 128> scan{};
  std::array<bool, 128> shifted{};
  std::array<uint8_t, 128> shift_of{};  // the character shift makes of an unshifted one
};

// Each row lists neighbouring keys from left to right, so a key's scan code is the row's first one
// plus its index: 'c' stands at index 3 of the row starting at 0x2B, giving 0x2E. The order of
// characters in the strings therefore matters, and both strings of a row must line up.
constexpr AsciiTables MakeAsciiTables() {
  AsciiTables t;
  struct Row {
    uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
  };
  // Start from the identity, so that a character shift does not change, such as space, maps to
  // itself.
  for (int c = 0; c < 128; ++c) t.shift_of[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  for (const Row& row :
       {Row{0x02, "1234567890-=", "!@#$%^&*()_+"}, Row{0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
        Row{0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"}, Row{0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"}, Row{0x39, " ", ""}}) {
    for (size_t i = 0; i < row.plain.size(); ++i) {
      const auto scan = static_cast<uint8_t>(row.first_scan + i);
      const auto plain = static_cast<size_t>(row.plain[i]);
      t.scan[plain] = scan;
      // The space row has no shifted string; without this check its index would run past the end.
      if (i < row.shifted.size()) {
        const auto shifted = static_cast<size_t>(row.shifted[i]);
        t.scan[shifted] = scan;
        t.shifted[shifted] = true;
        t.shift_of[plain] = static_cast<uint8_t>(shifted);
      }
    }
  }
  return t;
}

constexpr AsciiTables kAscii = MakeAsciiTables();

bool IsPrintableAscii(uint32_t c) { return c >= 0x20 && c < 0x7F; }

// A character outside code page 437 becomes '?', so the keystroke still produces an event.
uint8_t Cp437Character(char32_t code_point) { return cp437::FromUnicode(code_point).value_or('?'); }

// What the BIOS types for ctrl with a key whose unshifted character is plain, if anything.
std::optional<uint8_t> CtrlCharacter(uint8_t plain) {
  // Letters of either case give 1 to 26: 'c' is 99 - 97 + 1 = 3.
  if (plain >= 'a' && plain <= 'z') return static_cast<uint8_t>(plain - 'a' + 1);
  if (plain >= 'A' && plain <= 'Z') return static_cast<uint8_t>(plain - 'A' + 1);
  switch (plain) {
    case '2': return 0x00;
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '6': return 0x1E;
    case '-': return 0x1F;
    default: return std::nullopt;
  }
}

// Compares scan codes, not characters, so Ctrl+C and Ctrl+Z follow the key's position on the US
// layout even when the user's layout puts another letter there.
std::optional<InputEvent::Type> SignalOfCtrl(uint8_t scan) {
  if (scan == kAscii.scan['c']) return InputEvent::Type::kCtrlBreak;
  if (scan == kAscii.scan['z']) return InputEvent::Type::kSuspend;
  return std::nullopt;
}

std::optional<KeyEvent::Kind> KindOfEvent(uint32_t event_type) {
  // An absent event type parses as 0 and means a press, as an explicit 1 does.
  switch (event_type) {
    case 0:
    case 1: return KeyEvent::Kind::kPress;
    case 2: return KeyEvent::Kind::kRepeat;
    case 3: return KeyEvent::Kind::kRelease;
    default: return std::nullopt;
  }
}

// The parameter is one more than the bit mask, and 0 stands for an absent one, which must not wrap
// round to all bits set. For example 6 gives 5, shift and ctrl.
uint32_t ModifierBits(uint32_t parameter) { return parameter == 0 ? 0 : parameter - 1; }

// The low three bits match the KeyEvent constants, so masking is the whole conversion; caps lock
// and the other bits are cut off here.
uint8_t Modifiers(uint32_t parameter) { return static_cast<uint8_t>(ModifierBits(parameter) & 7); }

// A CSI sequence's numbers: up to four ';' fields of up to three ':' parts each, 0 where empty or absent.
// Parts past the third (further text code points) are dropped.
struct Params {
  static constexpr size_t kFields = 4;
  static constexpr size_t kParts = 3;
  std::array<std::array<uint32_t, kParts>, kFields> v{};
  size_t fields = 1;
};

// Reads "1089::99;5" as v[0] = {1089, 0, 99} and v[1][0] = 5. An empty string is one field of
// zeros. A fifth field, or any byte other than digits, ':' and ';', rejects the whole sequence.
std::optional<Params> ParseParams(std::string_view s) {
  constexpr uint32_t kSaturated = 0x7FFFFFFF;
  Params p;
  size_t part = 0;
  for (const char c : s) {
    if (c >= '0' && c <= '9') {
      if (part < Params::kParts) {
        uint32_t& value = p.v[p.fields - 1][part];
        // Clamp before multiplying: the largest value let through is 214748364, and ten times that
        // plus 9 still fits 32 bits.
        value = value > kSaturated / 10 ? kSaturated : value * 10 + static_cast<uint32_t>(c - '0');
      }
    } else if (c == ':') {
      ++part;
    } else if (c == ';') {
      if (p.fields == Params::kFields) return std::nullopt;
      ++p.fields;
      part = 0;
    } else {
      return std::nullopt;
    }
  }
  return p;
}

std::optional<Key> TildeKey(uint32_t n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4:
    case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 23: return FunctionKey(11);
    case 24: return FunctionKey(12);
    default:
      // The numbering has gaps at 16 and 22, so F1 to F5 are 11 to 15, F6 to F10 are 17 to 21, and
      // F11 and F12 are listed above.
      if (n >= 11 && n <= 15) return FunctionKey(static_cast<int>(n - 10));
      if (n >= 17 && n <= 21) return FunctionKey(static_cast<int>(n - 11));
      return std::nullopt;
  }
}

// The keys CSI and SS3 share, by final byte.
std::optional<Key> CursorKey(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'E': return kBegin;
    case 'F': return kEnd;
    case 'H': return kHome;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return std::nullopt;
  }
}

// Indexed by the digit, not by position on the pad: 7 is 0x47 and 0 is 0x52. KeypadDigit does no
// range check, so its callers must pass 0 to 9.
constexpr std::array<uint8_t, 10> kKeypadDigitScan = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

Key KeypadDigit(uint32_t digit) { return {kKeypadDigitScan[digit], static_cast<uint8_t>('0' + digit)}; }

// The keypad in application mode, as SS3 final bytes.
std::optional<Key> Ss3KeypadKey(uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return KeypadDigit(final_byte - 'p');
  switch (final_byte) {
    case 'M': return kEnter;
    case 'X': return Key{0x0D, '='};
    case 'j': return Key{0x37, '*'};
    case 'k': return Key{0x4E, '+'};
    case 'l': return Key{0x33, ','};
    case 'm': return Key{0x4A, '-'};
    case 'n': return Key{0x53, '.'};
    case 'o': return Key{0x35, '/'};
    default: return std::nullopt;
  }
}

// The kitty protocol's numbers for keys with no character of their own. Modifier, lock, media keys and
// F13 up have no PC equivalent here and give nothing.
std::optional<Key> KittyFunctionalKey(uint32_t code) {
  constexpr uint32_t kKeypadZero = 57399;
  // In order of the protocol's codes from 57409, just after the ten digits; an entry's index is
  // its code minus 57409, so kBegin at index 18 is 57427. Reordering would remap keys.
  constexpr std::array<Key, 19> kKeypad = {Key{0x53, '.'},
                                           Key{0x35, '/'},
                                           Key{0x37, '*'},
                                           Key{0x4A, '-'},
                                           Key{0x4E, '+'},
                                           kEnter,
                                           Key{0x0D, '='},
                                           Key{0x33, ','},
                                           kLeft,
                                           kRight,
                                           kUp,
                                           kDown,
                                           kPageUp,
                                           kPageDown,
                                           kHome,
                                           kEnd,
                                           kInsert,
                                           kDelete,
                                           kBegin};
  switch (code) {
    case 27: return kEsc;
    case 13: return kEnter;
    case 9: return kTab;
    case 8:
    case 127: return kBackspace;
    default: break;
  }
  if (code >= kKeypadZero && code < kKeypadZero + 10) return KeypadDigit(code - kKeypadZero);
  if (code >= kKeypadZero + 10 && code < kKeypadZero + 10 + kKeypad.size()) {
    return kKeypad[code - kKeypadZero - 10];
  }
  return std::nullopt;
}

void PushKey(KeyEvent::Kind kind, Key key, uint8_t modifiers, std::vector<InputEvent>& out) {
  out.push_back({InputEvent::Type::kKey, KeyEvent{kind, key.scan, key.character, modifiers}});
}

// A key from a legacy sequence (CSI 1;mods:event A, CSI n;mods:event ~, SS3 A): its character is fixed.
void LegacyKey(Key key, uint32_t modifier_parameter, uint32_t event_type, std::vector<InputEvent>& out) {
  // An event type KindOfEvent does not know drops the key.
  if (const auto kind = KindOfEvent(event_type)) PushKey(*kind, key, Modifiers(modifier_parameter), out);
}

// What ctrl makes of a key in the kitty protocol, where the terminal leaves that to the program.
std::optional<uint8_t> KittyCtrlCharacter(Key key, uint32_t physical) {
  // Ctrl+Enter gives a line feed and Ctrl+Backspace gives DEL. Matching on the scan code covers
  // the keypad's Enter as well.
  if (key.scan == kEnter.scan) return 0x0A;
  if (key.scan == kBackspace.scan) return 0x7F;
  if (IsPrintableAscii(physical)) return CtrlCharacter(static_cast<uint8_t>(physical));
  return std::nullopt;
}

// A key the kitty protocol (or xterm's modifyOtherKeys) names by code point: code is the unshifted key on the
// user's layout, base the same physical key on the US layout, text what it types. The scan code comes from
// the physical key; the character from ctrl, else the text, else the key with shift and caps lock applied.
void KittyKey(uint32_t code, uint32_t base, uint32_t modifier_parameter, uint32_t event_type, uint32_t text,
              std::vector<InputEvent>& out) {
  const auto kind = KindOfEvent(event_type);
  if (!kind) return;
  const uint32_t bits = ModifierBits(modifier_parameter);
  const uint8_t modifiers = Modifiers(modifier_parameter);
  const bool shift = (bits & kShift) != 0;
  const bool has_text = text >= 0x20 && text != 0x7F;
  // Prefer the US position where the terminal reports one. For Ctrl with the Cyrillic letter 1089
  // on the C key, base is 99, so the scan code becomes 0x2E and SignalOfCtrl recognises Ctrl+C.
  const uint32_t physical = IsPrintableAscii(base) ? base : code;
  Key key{0, 0};
  if (const auto functional = KittyFunctionalKey(code)) {
    key = *functional;
  } else {
    if (IsPrintableAscii(code)) {
      const auto plain = static_cast<uint8_t>(code);
      if ((plain | 0x20) >= 'a' && (plain | 0x20) <= 'z') {
        // Caps lock reverses shift for letters alone: with both active the letter is lower case.
        // Other characters take the branch below, which ignores caps lock.
        const bool upper = shift != ((bits & kCapsLockBit) != 0);
        key.character = static_cast<uint8_t>(upper ? plain & ~0x20 : plain | 0x20);
      } else {
        key.character = shift ? kAscii.shift_of[plain] : plain;
      }
    } else if (code >= 0x80 && (code < 0xE000 || code > 0xF8FF)) {
      // The range left out is Unicode's private use area, where the protocol numbers its
      // functional keys; those not handled above must not turn into '?'.
      key.character = Cp437Character(code);
    } else if (code != 0 || !has_text) {
      return;  // a key the PC lacks, a modifier alone, or nothing
    }
    // A character with no known position on the US layout keeps scan code 0, and the trackers then
    // tell it apart by its character.
    if (IsPrintableAscii(physical)) key.scan = kAscii.scan[physical];
  }
  if ((modifiers & kCtrl) != 0) {
    if (const auto signal = SignalOfCtrl(key.scan)) {
      // The signal goes out once, on the press. Repeats and releases of the same chord are
      // swallowed, so no stray key event follows it.
      if (*kind == KeyEvent::Kind::kPress) out.push_back({*signal, {}});
      return;
    }
  }
  // Ctrl comes before text. A ctrl chord with no control code, such as Ctrl+1, falls through and
  // keeps its text or plain character.
  if (const auto ctrl = (modifiers & kCtrl) != 0 ? KittyCtrlCharacter(key, physical) : std::nullopt) {
    key.character = *ctrl;
  } else if (has_text) {
    key.character = Cp437Character(text);
  } else if (key.scan == kTab.scan && shift) {
    // Shift+Tab has no character on the PC, the same result Dispatch gives for CSI Z.
    key.character = 0;
  }
  PushKey(*kind, key, modifiers, out);
}

bool OnlyParamBytes(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; });
}

}  // namespace

void InputDecoder::Feed(std::string_view bytes, int64_t now_ms, std::vector<InputEvent>& out) {
  // Must run before any new byte is stepped, or an Esc pressed long ago would join the next key
  // and read as Alt.
  ResolveLoneEsc(now_ms, out);
  for (const char c : bytes) Step(static_cast<uint8_t>(c), now_ms, out);
}

void InputDecoder::Tick(int64_t now_ms, std::vector<InputEvent>& out) { ResolveLoneEsc(now_ms, out); }

std::optional<int64_t> InputDecoder::NextDeadlineMs() const {
  // A reply arrives in one go like a key's sequence; Esc _ left open that long was typed (Alt+_, and what
  // followed it is dropped once it has been taken for a reply).
  if (state_ != State::kEscape && state_ != State::kApcStart && state_ != State::kApc && state_ != State::kApcEscape) {
    return std::nullopt;
  }
  // Measured from the Esc byte, not from the latest one. A half-read CSI or SS3 sequence or UTF-8
  // character has no deadline and waits for its next byte.
  return esc_ms_ + kEscTimeoutMs;
}

void InputDecoder::ResolveLoneEsc(int64_t now_ms, std::vector<InputEvent>& out) {
  const auto deadline = NextDeadlineMs();
  if (!deadline || now_ms < *deadline) return;
  const State was = state_;
  // Leave the pending state first, because Ground below treats its argument as fresh input. From
  // kApc and kApcEscape nothing is emitted.
  state_ = State::kGround;
  if (was == State::kEscape) {
    EmitKey(kEsc.scan, kEsc.character, 0, out);
  } else if (was == State::kApcStart) {
    alt_ = true;
    Ground(osc_ ? ']' : '_', now_ms, out);
  }
}

void InputDecoder::EmitKey(uint8_t scan, uint8_t character, uint8_t modifiers, std::vector<InputEvent>& out) {
  // Alt is used up by the first key emitted. It lasts across the bytes of a UTF-8 character, so
  // Esc C3 A9 gives one Alt+é.
  PushKey(KeyEvent::Kind::kPress, {scan, character}, alt_ ? modifiers | kAlt : modifiers, out);
  alt_ = false;
}

void InputDecoder::EmitSignal(InputEvent::Type type, std::vector<InputEvent>& out) {
  out.push_back({type, {}});
  alt_ = false;
}

void InputDecoder::Step(uint8_t byte, int64_t now_ms, std::vector<InputEvent>& out) {
  // Every state handles a byte it cannot use by returning to kGround and feeding the byte in
  // again, so broken input does not swallow the key after it.
  switch (state_) {
    case State::kGround: Ground(byte, now_ms, out); return;
    case State::kEscape:
      // Either byte may open a control string or be the key typed with Alt; the next byte decides,
      // in kApcStart.
      if (byte == '_' || byte == ']') {
        state_ = State::kApcStart;
        osc_ = byte == ']';
      } else if (byte == '[' || byte == 'O') {
        state_ = State::kSequence;
        intro_ = byte == '[' ? Intro::kCsi : Intro::kSs3;
        sequence_.clear();
        sequence_overflow_ = false;
      } else if (byte == kEscByte) {
        // Esc pressed twice: the first is a key, the second may start a sequence.
        EmitKey(kEsc.scan, kEsc.character, 0, out);
        // The state stays kEscape and the wait starts anew for the second Esc. Esc Esc [ A
        // therefore gives Esc and then Up, not Alt+Up.
        esc_ms_ = now_ms;
      } else {
        state_ = State::kGround;
        alt_ = true;
        Ground(byte, now_ms, out);
      }
      return;
    case State::kSequence:
      if (byte >= 0x20 && byte <= 0x3F) {
        // Once over the limit, bytes are still consumed up to the final one but not stored, and
        // the flag stops the cut-off text from being dispatched.
        if (sequence_.size() < kMaxSequenceBytes) {
          sequence_ += static_cast<char>(byte);
        } else {
          sequence_overflow_ = true;
        }
      } else if (byte >= 0x40 && byte <= 0x7E) {
        if (intro_ == Intro::kCsi && sequence_.empty() && byte == '[') {
          intro_ = Intro::kLinuxFunction;  // the Linux console's F1-F5: CSI [ A..E
          return;
        }
        state_ = State::kGround;
        if (!sequence_overflow_) Dispatch(byte, out);
      } else {
        // No sequence holds this byte: what was read is garbage, the byte itself is input.
        state_ = State::kGround;
        // An Esc in the middle of a sequence arrives here and starts a new one.
        Ground(byte, now_ms, out);
      }
      return;
    case State::kApcStart:
      // 'G' marks a graphics reply and '4' a colour reply. The byte itself is not stored, so
      // sequence_ starts just after it.
      if (byte == (osc_ ? '4' : 'G')) {
        state_ = State::kApc;
        sequence_.clear();
        sequence_overflow_ = false;
      } else {
        state_ = State::kGround;
        alt_ = true;
        // It was Alt+_ or Alt+] after all: emit that key first, which also clears alt_, then
        // decode the byte as input of its own.
        Ground(osc_ ? ']' : '_', now_ms, out);
        Step(byte, now_ms, out);
      }
      return;
    case State::kApc:
      if (byte == kEscByte) {
        state_ = State::kApcEscape;
      } else if (byte == 0x07) {
        state_ = State::kGround;  // BEL ends it too, as for the other control strings
        if (!sequence_overflow_) DispatchString(out);
      } else if (sequence_.size() < kMaxSequenceBytes) {
        sequence_ += static_cast<char>(byte);
      } else {
        sequence_overflow_ = true;
      }
      return;
    case State::kApcEscape:
      state_ = State::kGround;
      // Esc and a backslash together are the string terminator.
      if (byte == '\\') {
        if (!sequence_overflow_) DispatchString(out);
        return;
      }
      // An Esc that is no string terminator cuts the reply short and begins whatever follows.
      Step(kEscByte, now_ms, out);
      Step(byte, now_ms, out);
      return;
    case State::kUtf8:
      // The character broke off: '?' stands for what was read, and the byte is decoded afresh. E2
      // 82 41 gives '?' and then 'A'.
      if (byte < utf8_low_ || byte > utf8_high_) {
        state_ = State::kGround;
        EmitKey(0, '?', 0, out);
        Ground(byte, now_ms, out);
        return;
      }
      // Each continuation byte adds six bits: C3 A9 starts as 3, and 3 * 64 + 0x29 is 0xE9. The
      // narrowed range applies to the first continuation byte only, so it is widened again below.
      utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3Fu);
      utf8_low_ = 0x80;
      utf8_high_ = 0xBF;
      if (--utf8_remaining_ == 0) {
        state_ = State::kGround;
        EmitKey(0, Cp437Character(utf8_code_point_), 0, out);
      }
      return;
  }
}

void InputDecoder::Ground(uint8_t byte, int64_t now_ms, std::vector<InputEvent>& out) {
  if (IsPrintableAscii(byte)) {
    // A plain byte carries no modifiers, so shift is inferred from the character: 'A' is reported
    // with shift even if caps lock produced it.
    EmitKey(kAscii.scan[byte], byte, kAscii.shifted[byte] ? kShift : 0, out);
    return;
  }
  if (byte >= 0x80) {
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8_remaining_ = 1;
      utf8_code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8_remaining_ = 2;
      utf8_code_point_ = byte & 0x0Fu;
      if (byte == 0xE0) utf8_low_ = 0xA0;   // overlong
      if (byte == 0xED) utf8_high_ = 0x9F;  // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8_remaining_ = 3;
      utf8_code_point_ = byte & 0x07u;
      if (byte == 0xF0) utf8_low_ = 0x90;   // overlong
      if (byte == 0xF4) utf8_high_ = 0x8F;  // past U+10FFFF
    } else {
      // Stray continuation bytes, C0, C1 and F5 upwards can never start a character.
      EmitKey(0, '?', 0, out);
      return;
    }
    state_ = State::kUtf8;
    return;
  }
  // Several ctrl chords share a byte with a key of their own: 0x08, 0x09, 0x0A and 0x0D are
  // reported as Backspace, Tab and Enter, without ctrl.
  switch (byte) {
    case kEscByte:
      state_ = State::kEscape;
      esc_ms_ = now_ms;
      return;
    case 0x03: EmitSignal(InputEvent::Type::kCtrlBreak, out); return;
    case 0x1A: EmitSignal(InputEvent::Type::kSuspend, out); return;
    case '\r':
    case '\n': EmitKey(kEnter.scan, kEnter.character, 0, out); return;
    case '\b':
    case 0x7F: EmitKey(kBackspace.scan, kBackspace.character, 0, out); return;
    case '\t': EmitKey(kTab.scan, kTab.character, 0, out); return;
    case 0x00: EmitKey(kAscii.scan['2'], 0x00, kCtrl, out); return;
    case 0x1C: EmitKey(kAscii.scan['\\'], byte, kCtrl, out); return;
    case 0x1D: EmitKey(kAscii.scan[']'], byte, kCtrl, out); return;
    case 0x1E: EmitKey(kAscii.scan['6'], byte, kCtrl, out); return;
    case 0x1F: EmitKey(kAscii.scan['-'], byte, kCtrl, out); return;
    // What remains is 0x01 to 0x19, the letters a to y: byte 0x01 looks up 'a' and gives scan code
    // 0x1E. The character stays the control code.
    default: EmitKey(kAscii.scan['a' + byte - 1], byte, kCtrl, out); return;
  }
}

void InputDecoder::Dispatch(uint8_t final_byte, std::vector<InputEvent>& out) {
  const std::string_view s = sequence_;
  if (intro_ == Intro::kLinuxFunction) {
    if (s.empty() && final_byte >= 'A' && final_byte <= 'E') {
      PushKey(KeyEvent::Kind::kPress, FunctionKey(final_byte - 'A' + 1), 0, out);
    }
    return;
  }
  // Only bytes 0x20 to 0x3F are collected, so this test matches exactly '<', '=', '>' and '?'; of
  // these only '?' goes further.
  if (!s.empty() && s[0] >= 0x3C) {
    // A private marker: from a terminal, only replies to queries.
    if (intro_ != Intro::kCsi || s[0] != '?' || !OnlyParamBytes(s.substr(1))) return;
    if (final_byte == 'u') out.push_back({InputEvent::Type::kKittyKeyboardReply, {}});
    if (final_byte == 'c') {
      InputEvent reply{InputEvent::Type::kDeviceAttributesReply, {}};
      // Split by hand because ParseParams refuses more than four fields, and these lists can be
      // longer. Fields are compared whole: "62;4;22" sets ok, while "62;14" does not.
      for (std::string_view rest = s.substr(1); !rest.empty();) {
        const size_t end = std::min(rest.find(';'), rest.size());
        reply.ok = reply.ok || rest.substr(0, end) == "4";
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
      out.push_back(reply);
    }
    if (final_byte == 'S') {
      const auto p = ParseParams(s.substr(1));
      // "?2;0;800;480S" gives id 2, ok, width 800 and height 480. With three fields the height
      // stays 0, since absent fields parse as zero.
      if (!p || p->fields < 3) return;
      InputEvent reply{InputEvent::Type::kGraphicsAttributesReply, {}};
      reply.id = p->v[0][0];
      reply.ok = p->v[1][0] == 0;
      reply.width = p->v[2][0];
      reply.height = p->v[3][0];
      out.push_back(reply);
    }
    return;
  }
  // Sequences with intermediate bytes, or with more than four fields, end here without an event.
  const auto p = ParseParams(s);
  if (!p) return;
  const auto& v = p->v;
  if (intro_ == Intro::kSs3) {
    // SS3 carries at most the modifiers, alone (SS3 5 A) or after the key number (SS3 1;5 A).
    const uint32_t modifier_parameter = p->fields == 1 ? v[0][0] : v[1][0];
    if (const auto key = CursorKey(final_byte)) {
      LegacyKey(*key, modifier_parameter, 1, out);
    } else if (const auto keypad = Ss3KeypadKey(final_byte)) {
      LegacyKey(*keypad, modifier_parameter, 1, out);
    }
    return;
  }
  switch (final_byte) {
    // The fields are key, modifiers and text. The key's second part, the shifted character, is
    // passed over because KittyKey works from the text or its own tables.
    case 'u': KittyKey(v[0][0], v[0][2], v[1][0], v[1][1], v[2][0], out); return;
    case '~':
      // "27;5;99~" gives code 99 and modifier bits 4, which KittyKey turns into the Ctrl+C signal.
      if (v[0][0] == 27 && p->fields == 3) {
        KittyKey(v[2][0], 0, v[1][0], 1, 0, out);  // xterm's modifyOtherKeys: CSI 27;mods;code ~
      } else if (const auto key = TildeKey(v[0][0])) {
        LegacyKey(*key, v[1][0], v[1][1], out);
      } else if (v[0][0] >= 0xE000) {
        KittyKey(v[0][0], 0, v[1][0], v[1][1], 0, out);  // the kitty keypad's Begin: CSI 57427 ~
      }
      return;
    case 't':
      if (v[0][0] == 6 && p->fields == 3) {
        InputEvent reply{InputEvent::Type::kCellSizeReply, {}};
        // Height comes before width: "6;16;8t" is a cell 8 pixels wide and 16 high.
        reply.height = v[1][0];
        reply.width = v[2][0];
        out.push_back(reply);
      }
      return;
    case 'Z':
      if (const auto kind = KindOfEvent(v[1][1])) {
        // The sequence itself means Shift+Tab and may carry no modifiers, so shift is added
        // whatever the parameter says.
        PushKey(*kind, {kTab.scan, 0}, Modifiers(v[1][0]) | kShift, out);
      }
      return;
    default:
      // The modifiers sit in the second field: "1;5A" is Ctrl+Up, and a bare CSI A reads as zeros,
      // an unmodified press.
      if (const auto key = CursorKey(final_byte)) LegacyKey(*key, v[1][0], v[1][1], out);
      return;
  }
}

void InputDecoder::DispatchString(std::vector<InputEvent>& out) {
  if (osc_) {
    DispatchColourReply(out);
  } else {
    DispatchGraphicsReply(out);
  }
}

// After OSC 4: ";1;rgb:cdcd/0000/0000", the colour as the terminal names it, which it takes back as it is.
void InputDecoder::DispatchColourReply(std::vector<InputEvent>& out) {
  std::string_view s = sequence_;
  if (!s.starts_with(';')) return;
  s.remove_prefix(1);
  InputEvent reply{InputEvent::Type::kColourReply, {}};
  const size_t semicolon = s.find(';');
  // One to three digits are required, which also keeps the id from overflowing.
  if (semicolon == 0 || semicolon == std::string_view::npos || semicolon > 3) return;
  for (const char c : s.substr(0, semicolon)) {
    if (c < '0' || c > '9') return;
    reply.id = reply.id * 10 + static_cast<uint32_t>(c - '0');
  }
  const std::string_view colour = s.substr(semicolon + 1);
  if (colour.empty() || colour.size() > kLongestColourName || colour == "?") return;
  // A space, a control character or a ';' rejects the reply, so text is a single word that can be
  // placed in a later command as one field.
  if (!std::all_of(colour.begin(), colour.end(), [](char c) { return c > 0x20 && c < 0x7F && c != ';'; })) return;
  reply.text = colour;
  out.push_back(reply);
}

// "i=31;OK", or "i=31;ENOENT:...", with other keys perhaps before the semicolon.
void InputDecoder::DispatchGraphicsReply(std::vector<InputEvent>& out) {
  const std::string_view s = sequence_;
  const size_t semicolon = s.find(';');
  if (semicolon == std::string_view::npos) return;
  InputEvent reply{InputEvent::Type::kGraphicsReply, {}};
  std::string_view keys = s.substr(0, semicolon);
  while (!keys.empty()) {
    // With no comma left, find returns npos and the pair is the rest of the string; the min below
    // keeps the removal within bounds.
    const std::string_view pair = keys.substr(0, keys.find(','));
    keys.remove_prefix(std::min(keys.size(), pair.size() + 1));
    if (!pair.starts_with("i=")) continue;
    for (const char c : pair.substr(2)) {
      // Checked before each digit is added: the largest id that passes is 268435455, and ten times
      // that plus 9 still fits 32 bits. A reply without an i key keeps id 0.
      if (c < '0' || c > '9' || reply.id > 0xFFFFFFF) return;
      reply.id = reply.id * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  reply.ok = s.substr(semicolon + 1) == "OK";
  out.push_back(reply);
}

namespace {

// Keys are told apart by scan code; characters with no key of their own by the character.
bool SameKey(const KeyEvent& a, const KeyEvent& b) {
  return a.scan != 0 ? b.scan == a.scan : b.scan == 0 && b.character == a.character;
}

}  // namespace

void HoldTracker::Feed(const KeyEvent& key, int64_t now_ms, std::vector<KeyEvent>& out) {
  // Expire old holds before looking the key up; otherwise a press that comes after the hold ran
  // out would count as a repeat, and its release would be missing.
  Tick(now_ms, out);
  const auto same_key = [&key](const Held& h) { return SameKey(key, h.key); };
  const auto held = std::find_if(held_.begin(), held_.end(), same_key);
  if (key.kind == KeyEvent::Kind::kRelease) {
    if (held != held_.end()) held_.erase(held);
    out.push_back(key);
    return;
  }
  // From here the incoming kind is ignored: whether the key is held decides between kPress and
  // kRepeat.
  if (held == held_.end()) {
    held_.push_back({key, now_ms, now_ms + kBarePressHoldMs});
    out.push_back({KeyEvent::Kind::kPress, key.scan, key.character, key.modifiers});
    return;
  }
  // Presses read in one batch share a time and say nothing of the repeat rate.
  if (now_ms > held->last_ms) {
    const int64_t interval_ms = now_ms - held->last_ms;
    // 1.5 times the interval, rounded up. A press at 0 ms is due for release at 100; a repeat at
    // 40 moves that to 40 + 60 = 100, and one at 70 to 70 + 45 = 115.
    held->release_ms = now_ms + (interval_ms * 3 + 1) / 2;
  }
  held->key = key;
  held->last_ms = now_ms;
  out.push_back({KeyEvent::Kind::kRepeat, key.scan, key.character, key.modifiers});
}

// A release is due at its exact time, not only after it. Erasing invalidates iterators, so each
// round searches again, and an empty list ends the loop.
void HoldTracker::Tick(int64_t now_ms, std::vector<KeyEvent>& out) {
  while (true) {
    const auto next = std::min_element(held_.begin(), held_.end(),
                                       [](const Held& a, const Held& b) { return a.release_ms < b.release_ms; });
    if (next == held_.end() || next->release_ms > now_ms) return;
    out.push_back({KeyEvent::Kind::kRelease, next->key.scan, next->key.character, next->key.modifiers});
    held_.erase(next);
  }
}

std::optional<int64_t> HoldTracker::NextDeadlineMs() const {
  const auto next = std::min_element(held_.begin(), held_.end(),
                                     [](const Held& a, const Held& b) { return a.release_ms < b.release_ms; });
  if (next == held_.end()) return std::nullopt;
  return next->release_ms;
}

void ShortPressKeeper::Feed(const KeyEvent& key, int64_t now_ms, std::vector<KeyEvent>& out) {
  // Waiting releases that are due go out first, so a waiting entry found below is still inside its
  // minimum time.
  Tick(now_ms, out);
  const auto down = std::find_if(down_.begin(), down_.end(), [&key](const Down& d) { return SameKey(key, d.key); });
  switch (key.kind) {
    case KeyEvent::Kind::kPress:
      if (down != down_.end()) {
        // The program must see the key go up before it goes down again, so a quick double tap cuts
        // the first minimum short. If the earlier press was never released, only its entry is
        // replaced.
        if (down->released) out.push_back({KeyEvent::Kind::kRelease, key.scan, key.character, key.modifiers});
        down_.erase(down);
      }
      down_.push_back({key, now_ms, false});
      out.push_back(key);
      return;
    case KeyEvent::Kind::kRepeat: out.push_back(key); return;
    case KeyEvent::Kind::kRelease:
      // A press at 0 ms released at 5 waits until 30; released at 30 or later, it passes straight
      // through. A release with no recorded press is not delayed.
      if (down != down_.end() && now_ms < down->press_ms + kShortestPressMs) {
        // Keep the release event itself, since Tick later sends this stored key as it is, with its
        // kind and modifiers.
        down->key = key;
        down->released = true;
        return;
      }
      if (down != down_.end()) down_.erase(down);
      out.push_back(key);
      return;
  }
}

void ShortPressKeeper::Tick(int64_t now_ms, std::vector<KeyEvent>& out) {
  while (const auto due = NextDeadlineMs()) {
    if (*due > now_ms) return;
    const auto is_due = [due](const Down& d) { return d.released && d.press_ms + kShortestPressMs == *due; };
    // This always finds an entry, because the deadline was computed from the same list. Of several
    // due at the same time, the one pressed first goes first.
    const auto next = std::find_if(down_.begin(), down_.end(), is_due);
    out.push_back(next->key);
    down_.erase(next);
  }
}

std::optional<int64_t> ShortPressKeeper::NextDeadlineMs() const {
  std::optional<int64_t> next;
  for (const Down& d : down_) {
    // Keys still physically down have no deadline; only entries whose release is waiting count.
    if (d.released && (!next || d.press_ms + kShortestPressMs < *next)) next = d.press_ms + kShortestPressMs;
  }
  return next;
}

}  // namespace display::terminal

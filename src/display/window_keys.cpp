/*
 * Answers questions about a key from one table row: its scan code, and the character it types with
 * the states held. The table is written in keyboard order and turned at compile time into an array
 * indexed by SDL's scancode, so a lookup is one bounds check and one read. BiosCharacter()
 * branches on the row's Kind first and only then on the held states, and passes ctrl with a typing
 * key to ControlCharacter(). Nothing here changes at run time; the caller supplies the held states
 * with each call.
 */
#include "display/window_keys.hpp"

#include <array>

namespace display::window {
namespace {

// How a key's character depends on the states held.
enum class Kind : uint8_t {
  kLetter,    // shift and caps lock each swap the case
  kTyping,    // shift picks the second character
  kKeypad,    // num lock, or shift without it, gives the digit; otherwise the key is a cursor key
  kExtended,  // no character: the BIOS gives 0 and the scan code
  kState,     // shift, ctrl, alt and the locks: the BIOS keeps nothing for them
};

// One key of the table. For a letter or typing key `plain` and `shifted` are its two characters,
// and for a keypad key both are the digit or point. For extended and state keys they are 0 and not
// read, since the Kind alone settles the answer.
struct PcKey {
  SDL_Scancode sdl;
  uint8_t scan;
  uint8_t plain;
  uint8_t shifted;
  Kind kind;
};

// The 101-key keyboard, by SDL's name for each key. Digits and letters stand for their own characters.
constexpr PcKey kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 27, 27, Kind::kTyping},
    {SDL_SCANCODE_1, 0x02, '1', '!', Kind::kTyping},
    {SDL_SCANCODE_2, 0x03, '2', '@', Kind::kTyping},
    {SDL_SCANCODE_3, 0x04, '3', '#', Kind::kTyping},
    {SDL_SCANCODE_4, 0x05, '4', '$', Kind::kTyping},
    {SDL_SCANCODE_5, 0x06, '5', '%', Kind::kTyping},
    {SDL_SCANCODE_6, 0x07, '6', '^', Kind::kTyping},
    {SDL_SCANCODE_7, 0x08, '7', '&', Kind::kTyping},
    {SDL_SCANCODE_8, 0x09, '8', '*', Kind::kTyping},
    {SDL_SCANCODE_9, 0x0A, '9', '(', Kind::kTyping},
    {SDL_SCANCODE_0, 0x0B, '0', ')', Kind::kTyping},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', Kind::kTyping},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', Kind::kTyping},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8, Kind::kTyping},
    {SDL_SCANCODE_TAB, 0x0F, 9, 0, Kind::kTyping},  // shift-tab is an extended key
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q', Kind::kLetter},
    {SDL_SCANCODE_W, 0x11, 'w', 'W', Kind::kLetter},
    {SDL_SCANCODE_E, 0x12, 'e', 'E', Kind::kLetter},
    {SDL_SCANCODE_R, 0x13, 'r', 'R', Kind::kLetter},
    {SDL_SCANCODE_T, 0x14, 't', 'T', Kind::kLetter},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y', Kind::kLetter},
    {SDL_SCANCODE_U, 0x16, 'u', 'U', Kind::kLetter},
    {SDL_SCANCODE_I, 0x17, 'i', 'I', Kind::kLetter},
    {SDL_SCANCODE_O, 0x18, 'o', 'O', Kind::kLetter},
    {SDL_SCANCODE_P, 0x19, 'p', 'P', Kind::kLetter},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', Kind::kTyping},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', Kind::kTyping},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13, Kind::kTyping},
    {SDL_SCANCODE_LCTRL, 0x1D, 0, 0, Kind::kState},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A', Kind::kLetter},
    {SDL_SCANCODE_S, 0x1F, 's', 'S', Kind::kLetter},
    {SDL_SCANCODE_D, 0x20, 'd', 'D', Kind::kLetter},
    {SDL_SCANCODE_F, 0x21, 'f', 'F', Kind::kLetter},
    {SDL_SCANCODE_G, 0x22, 'g', 'G', Kind::kLetter},
    {SDL_SCANCODE_H, 0x23, 'h', 'H', Kind::kLetter},
    {SDL_SCANCODE_J, 0x24, 'j', 'J', Kind::kLetter},
    {SDL_SCANCODE_K, 0x25, 'k', 'K', Kind::kLetter},
    {SDL_SCANCODE_L, 0x26, 'l', 'L', Kind::kLetter},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', Kind::kTyping},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', Kind::kTyping},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', Kind::kTyping},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0, 0, Kind::kState},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', Kind::kTyping},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z', Kind::kLetter},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X', Kind::kLetter},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C', Kind::kLetter},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V', Kind::kLetter},
    {SDL_SCANCODE_B, 0x30, 'b', 'B', Kind::kLetter},
    {SDL_SCANCODE_N, 0x31, 'n', 'N', Kind::kLetter},
    {SDL_SCANCODE_M, 0x32, 'm', 'M', Kind::kLetter},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', Kind::kTyping},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', Kind::kTyping},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', Kind::kTyping},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/', Kind::kTyping},
    {SDL_SCANCODE_RSHIFT, 0x36, 0, 0, Kind::kState},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*', Kind::kTyping},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 0, 0, Kind::kState},  // print screen is the BIOS's own business
    {SDL_SCANCODE_LALT, 0x38, 0, 0, Kind::kState},
    {SDL_SCANCODE_RALT, 0x38, 0, 0, Kind::kState},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', Kind::kTyping},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0, 0, Kind::kState},
    {SDL_SCANCODE_F1, 0x3B, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F2, 0x3C, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F3, 0x3D, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F4, 0x3E, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F5, 0x3F, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F6, 0x40, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F7, 0x41, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F8, 0x42, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F9, 0x43, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F10, 0x44, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0, 0, Kind::kState},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0, 0, Kind::kState},
    {SDL_SCANCODE_KP_7, 0x47, '7', '7', Kind::kKeypad},
    {SDL_SCANCODE_HOME, 0x47, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_8, 0x48, '8', '8', Kind::kKeypad},
    {SDL_SCANCODE_UP, 0x48, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_9, 0x49, '9', '9', Kind::kKeypad},
    {SDL_SCANCODE_PAGEUP, 0x49, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-', Kind::kTyping},
    {SDL_SCANCODE_KP_4, 0x4B, '4', '4', Kind::kKeypad},
    {SDL_SCANCODE_LEFT, 0x4B, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_5, 0x4C, '5', '5', Kind::kKeypad},
    {SDL_SCANCODE_KP_6, 0x4D, '6', '6', Kind::kKeypad},
    {SDL_SCANCODE_RIGHT, 0x4D, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+', Kind::kTyping},
    {SDL_SCANCODE_KP_1, 0x4F, '1', '1', Kind::kKeypad},
    {SDL_SCANCODE_END, 0x4F, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_2, 0x50, '2', '2', Kind::kKeypad},
    {SDL_SCANCODE_DOWN, 0x50, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_3, 0x51, '3', '3', Kind::kKeypad},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_0, 0x52, '0', '0', Kind::kKeypad},
    {SDL_SCANCODE_INSERT, 0x52, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', '.', Kind::kKeypad},
    {SDL_SCANCODE_DELETE, 0x53, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', Kind::kTyping},
    {SDL_SCANCODE_F11, 0x57, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_F12, 0x58, 0, 0, Kind::kExtended},
    {SDL_SCANCODE_KP_ENTER, 0x1C, 13, 13, Kind::kTyping},
    {SDL_SCANCODE_RCTRL, 0x1D, 0, 0, Kind::kState},
    {SDL_SCANCODE_PAUSE, 0x45, 0, 0, Kind::kState},  // pause holds the machine, ctrl-pause is the break
};

// Stands for each key the table lacks. Scan code 0 together with kState makes PcScanCode() give 0
// and BiosCharacter() give nothing.
constexpr PcKey kNoKey{SDL_SCANCODE_UNKNOWN, 0, 0, 0, Kind::kState};

// Spreads the table over SDL's scancodes. The fill matters: an entry left value-initialised would
// have the first Kind, kLetter, and an unknown key would then type character 0 instead of nothing.
constexpr std::array<PcKey, SDL_NUM_SCANCODES> MakeIndex() {
  std::array<PcKey, SDL_NUM_SCANCODES> index{};
  index.fill(kNoKey);
  // The index runs from SDL's key and not from the scan code, because scan codes repeat: Home and
  // keypad 7 are both 0x47. Were a key listed twice, its later row would win.
  for (const PcKey& k : kKeys) index[k.sdl] = k;
  return index;
}

constexpr std::array<PcKey, SDL_NUM_SCANCODES> kIndex = MakeIndex();

// A value outside SDL's range gets kNoKey instead of reading past the array. Either way the
// reference is to a constant that lasts as long as the program.
const PcKey& Find(SDL_Scancode key) {
  return key >= 0 && key < SDL_NUM_SCANCODES ? kIndex[static_cast<size_t>(key)] : kNoKey;
}

// The control character the BIOS types for ctrl with a key, by the key's unshifted character.
std::optional<uint8_t> ControlCharacter(uint8_t plain) {
  // 'c' gives 99 - 97 + 1 = 3. The caller passes the unshifted character, so ctrl-shift-C gives 3
  // as well and capitals need no case here.
  if (plain >= 'a' && plain <= 'z') return static_cast<uint8_t>(plain - 'a' + 1);
  switch (plain) {
    // These codes are 0x40 below a character on the same key, at times the shifted one: '@' (0x40)
    // on the 2 gives 0, '^' (0x5E) on the 6 gives 0x1E, '_' (0x5F) on the minus gives 0x1F. The 0
    // is a character typed, unlike the nullopt at the end.
    case '2': return 0x00;
    case '6': return 0x1E;
    case '-': return 0x1F;
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    // Backspace gives DEL, and Enter below gives a line feed in place of its carriage return.
    case 8: return 0x7F;
    case 13: return 0x0A;
    case 27: return 0x1B;
    case ' ': return ' ';
    // Ctrl with another key, such as 1, tab or the comma, types nothing at all.
    default: return std::nullopt;
  }
}

}  // namespace

uint8_t PcScanCode(SDL_Scancode key) { return Find(key).scan; }

// The order of the tests sets which state wins: alt over ctrl, and ctrl over shift and the locks.
// A result of 0 is still a key press to be stored, while nullopt means there is none, so a caller
// must not treat the two alike.
std::optional<uint8_t> BiosCharacter(SDL_Scancode key, HeldStates held) {
  const PcKey& k = Find(key);
  switch (k.kind) {
    case Kind::kState: return std::nullopt;
    case Kind::kExtended: return 0;
    case Kind::kKeypad:
      // Num lock has no say once alt or ctrl is down: the key counts as extended.
      if (held.alt || held.ctrl) return 0;
      // Exactly one of the two gives the digit. Keypad 7 is '7' with num lock alone or shift
      // alone, and 0, the Home key, with both or neither.
      return held.num_lock != held.shift ? k.plain : uint8_t{0};
    case Kind::kLetter:
    case Kind::kTyping:
      // Tested before ctrl, so ctrl-alt with a letter gives 0 and not a control character.
      if (held.alt) return 0;
      if (held.ctrl) return ControlCharacter(k.plain);
      // Shift undoes caps lock on a letter: both held give 'a', either alone 'A'. Caps lock leaves
      // the other keys as they are, so with it on the 1 key still gives '1'. Shift-tab takes the 0
      // from its row and so comes out as an extended key.
      return (k.kind == Kind::kLetter ? held.shift != held.caps_lock : held.shift) ? k.shifted : k.plain;
  }
  // Each Kind has returned by now; this gives a value outside the enum an answer too.
  return std::nullopt;
}

// Alt and shift are not looked at, so ctrl-alt-C counts too. BiosCharacter() knows nothing of
// breaks: it gives 3 for ctrl-C and nothing for ctrl-Pause, so a caller has to ask here to notice
// either.
bool IsBreak(SDL_Scancode key, HeldStates held) {
  return held.ctrl && (key == SDL_SCANCODE_C || key == SDL_SCANCODE_PAUSE);
}

}  // namespace display::window

/*
 * Checks how a terminal's input bytes become key events and how key events get sensible lengths.
 * InputDecoder is run over a table of byte sequences, each fed whole, cut in two at every place
 * and byte by byte, and must give the same events each time. HoldTracker and ShortPressKeeper are
 * then fed key events with times and checked for the releases they add or delay. Time is passed in
 * as milliseconds, so nothing sleeps and both sides of a deadline can be tested exactly. Feed and
 * Tick append to a vector the caller owns, which is why some tests clear it between steps.
 */
#include "display/terminal_input.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace display::terminal {

// GoogleTest finds this by the argument's namespace, so it stands outside the unnamed namespace
// below. Without it a failed comparison would print raw bytes.
void PrintTo(const KeyEvent& k, std::ostream* os) {
  // Indexed by the enum's value, so the names must keep the order of KeyEvent::Kind.
  static constexpr const char* kKinds[] = {"press", "repeat", "release"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s scan %02Xh char %02Xh mods %d", kKinds[static_cast<int>(k.kind)], k.scan,
                k.character, k.modifiers);
  *os << buffer;
}

void PrintTo(const InputEvent& e, std::ostream* os) {
  // Indexed by the type's value as well: a new InputEvent::Type needs its name here at the same
  // position, or the lookup goes wrong or past the end.
  static constexpr const char* kTypes[] = {
      "key", "ctrl-break", "suspend", "kitty reply", "attributes reply", "graphics reply", "cell size", "colour"};
  *os << kTypes[static_cast<int>(e.type)];
  if (e.type == InputEvent::Type::kGraphicsReply) *os << " id " << e.id << (e.ok ? " OK" : " error");
  if (e.type == InputEvent::Type::kCellSizeReply) *os << " " << e.width << "x" << e.height;
  if (e.type == InputEvent::Type::kColourReply) *os << " " << e.id << " " << e.text;
  if (e.type == InputEvent::Type::kKey) {
    *os << " ";
    PrintTo(e.key, os);
  }
}

namespace {

using namespace std::literals;
using Kind = KeyEvent::Kind;
using Type = InputEvent::Type;
constexpr uint8_t S = KeyEvent::kShift;
constexpr uint8_t A = KeyEvent::kAlt;
constexpr uint8_t C = KeyEvent::kCtrl;

// Scan and character are separate because either can be 0: an arrow key has no character, and a
// character the US keyboard lacks, such as e acute (82h), has no scan code.
InputEvent Key(uint8_t scan, uint8_t character, uint8_t modifiers = 0, Kind kind = Kind::kPress) {
  return {Type::kKey, {kind, scan, character, modifiers}};
}
InputEvent Signal(Type type) { return {type, {}}; }
InputEvent GraphicsReply(uint32_t id, bool ok) {
  InputEvent e{Type::kGraphicsReply, {}};
  e.id = id;
  e.ok = ok;
  return e;
}
// The text is the colour as the terminal spelled it, not parsed, so the tests expect
// "rgb:ff/ff/ff" and "#000000" as they were sent.
InputEvent Colour(uint32_t id, std::string text) {
  InputEvent e{Type::kColourReply, {}};
  e.id = id;
  e.text = std::move(text);
  return e;
}
// Width first, though the terminal's reply gives the height first: `6;16;9t` is CellSize(9, 16).
InputEvent CellSize(uint32_t width, uint32_t height) {
  InputEvent e{Type::kCellSizeReply, {}};
  e.width = width;
  e.height = height;
  return e;
}

const InputEvent kEsc = Key(0x01, 27);
const InputEvent kEnter = Key(0x1C, 13);
const InputEvent kBackspace = Key(0x0E, 8);
const InputEvent kUp = Key(0x48, 0);
const InputEvent kQuery = Key(0, '?');

// Makes a sequence readable in a failure's trace: Esc [ A becomes `<1B>[A`. A space is written as
// `<20>`, so that it is not overlooked.
std::string Printable(std::string_view bytes) {
  std::string s;
  for (const char c : bytes) {
    // Without the cast a byte such as C3h could be negative where char is signed, and would be
    // printed with its sign extended.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b < 0x7F) {
      s += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      s += hex;
    }
  }
  return s;
}

// Feeds each piece 1 ms after the one before, well inside the Esc timeout, then lets any lone Esc expire.
std::vector<InputEvent> Decode(const std::vector<std::string_view>& pieces) {
  // A new decoder for each call, so that no half-read sequence carries over from one case or split
  // to the next.
  InputDecoder decoder;
  std::vector<InputEvent> out;
  int64_t now_ms = 0;
  for (const std::string_view piece : pieces) decoder.Feed(piece, now_ms++, out);
  // The last piece went in at now_ms - 1, so this is past the deadline of an Esc at the very end.
  // A longer sequence left unfinished is not ended by it.
  decoder.Tick(now_ms + kEscTimeoutMs, out);
  return out;
}

struct Case {
  // Made with the sv suffix, which keeps the length: as a plain C string the case of a single zero
  // byte would be empty.
  std::string_view bytes;
  // An empty list means that the bytes must be swallowed without leaving any key behind.
  std::vector<InputEvent> events;
};

// In the sequences a modifier parameter is one more than the sum of its bits: Shift 1, Alt 2, Ctrl
// 4, caps lock 64. So 5 is Ctrl, and 69 is 1 + 4 + 64, Ctrl with caps lock on. 66 is Shift and
// caps lock together, which cancel out for a letter: 'a' with the Shift bit set. After a colon
// comes the kind of event: 1 press, 2 repeat, 3 release.
const std::vector<Case>& Cases() {
  // Built on the first call, when the key constants above are already initialised. In the UTF-8
  // cases the number of question marks matters: E2 96 is a good start cut short and gives one,
  // while in E0 80 80 the second byte cannot follow the first, so that each of the three bytes
  // counts alone.
  static const std::vector<Case> cases = {
      // Controls.
      {"\033"sv, {kEsc}},
      {"\r"sv, {kEnter}},
      {"\n"sv, {kEnter}},
      {"\x7f"sv, {kBackspace}},
      {"\b"sv, {kBackspace}},
      {"\t"sv, {Key(0x0F, 9)}},
      {"\x01"sv, {Key(0x1E, 1, C)}},
      {"\x11"sv, {Key(0x10, 0x11, C)}},
      {"\0"sv, {Key(0x03, 0, C)}},
      {"\x1c"sv, {Key(0x2B, 0x1C, C)}},
      {"\x1f"sv, {Key(0x0C, 0x1F, C)}},
      {"\x03"sv, {Signal(Type::kCtrlBreak)}},
      {"\x1a"sv, {Signal(Type::kSuspend)}},
      // Cursor and editing keys, CSI and SS3, with modifiers.
      {"\033[A"sv, {kUp}},
      {"\033OA"sv, {kUp}},
      {"\033[1;5A"sv, {Key(0x48, 0, C)}},
      {"\033[1;2B"sv, {Key(0x50, 0, S)}},
      {"\033OC"sv, {Key(0x4D, 0)}},
      {"\033[1;3D"sv, {Key(0x4B, 0, A)}},
      {"\033[5~"sv, {Key(0x49, 0)}},
      {"\033[6;5~"sv, {Key(0x51, 0, C)}},
      {"\033[2~"sv, {Key(0x52, 0)}},
      {"\033[3~"sv, {Key(0x53, 0)}},
      {"\033[3;2~"sv, {Key(0x53, 0, S)}},
      {"\033[H"sv, {Key(0x47, 0)}},
      {"\033OH"sv, {Key(0x47, 0)}},
      {"\033[1~"sv, {Key(0x47, 0)}},
      {"\033[7~"sv, {Key(0x47, 0)}},
      {"\033[F"sv, {Key(0x4F, 0)}},
      {"\033OF"sv, {Key(0x4F, 0)}},
      {"\033[4~"sv, {Key(0x4F, 0)}},
      {"\033[8~"sv, {Key(0x4F, 0)}},
      {"\033[E"sv, {Key(0x4C, 0)}},
      {"\033[Z"sv, {Key(0x0F, 0, S)}},
      // Function keys.
      {"\033OP"sv, {Key(0x3B, 0)}},
      {"\033OQ"sv, {Key(0x3C, 0)}},
      {"\033OR"sv, {Key(0x3D, 0)}},
      {"\033OS"sv, {Key(0x3E, 0)}},
      {"\033[11~"sv, {Key(0x3B, 0)}},
      {"\033[12~"sv, {Key(0x3C, 0)}},
      {"\033[13~"sv, {Key(0x3D, 0)}},
      {"\033[14~"sv, {Key(0x3E, 0)}},
      {"\033[15~"sv, {Key(0x3F, 0)}},
      {"\033[17~"sv, {Key(0x40, 0)}},
      {"\033[18~"sv, {Key(0x41, 0)}},
      {"\033[19~"sv, {Key(0x42, 0)}},
      {"\033[20~"sv, {Key(0x43, 0)}},
      {"\033[21~"sv, {Key(0x44, 0)}},
      {"\033[23~"sv, {Key(0x85, 0)}},
      {"\033[24~"sv, {Key(0x86, 0)}},
      {"\033[24;2~"sv, {Key(0x86, 0, S)}},
      {"\033[1;2P"sv, {Key(0x3B, 0, S)}},
      {"\033[1;5S"sv, {Key(0x3E, 0, C)}},
      {"\033O2Q"sv, {Key(0x3C, 0, S)}},
      {"\033[[A"sv, {Key(0x3B, 0)}},
      {"\033[[E"sv, {Key(0x3F, 0)}},
      // The keypad in application mode.
      {"\033OM"sv, {kEnter}},
      {"\033Op"sv, {Key(0x52, '0')}},
      {"\033Ok"sv, {Key(0x4E, '+')}},
      // Esc as a prefix is Alt.
      {"\033x"sv, {Key(0x2D, 'x', A)}},
      {"\033X"sv, {Key(0x2D, 'X', S | A)}},
      {"\033\x7f"sv, {Key(0x0E, 8, A)}},
      {"\033\r"sv, {Key(0x1C, 13, A)}},
      {"\033\xc3\xa9"sv, {Key(0, 0x82, A)}},
      {"\033\x03"sv, {Signal(Type::kCtrlBreak)}},
      {"\033\033"sv, {kEsc, kEsc}},
      {"\033\033[A"sv, {kEsc, kUp}},
      // Unknown and garbled sequences are swallowed; a byte no sequence can hold ends one and counts.
      {"\033[I"sv, {}},
      {"\033[O"sv, {}},
      {"\033[99~"sv, {}},
      {"\033[200~"sv, {}},
      {"\033[1;5X"sv, {}},
      {"\033[>1;2c"sv, {}},
      {"\033[?1;2$y"sv, {}},
      {"\033[1:2:3:4;5;6;7;8A"sv, {}},
      {"\033Oz"sv, {}},
      {"\033[12\033[A"sv, {kUp}},
      {"\033[1;5\r"sv, {kEnter}},
      // Replies to the display's queries.
      {"\033[?31u"sv, {Signal(Type::kKittyKeyboardReply)}},
      {"\033[?62;1;2;6;7;8;9;15;18;21;22c"sv, {Signal(Type::kDeviceAttributesReply)}},
      // The kitty protocol: functional keys, text, shift, caps lock, event types.
      {"\033[27u"sv, {kEsc}},
      {"\033[13u"sv, {kEnter}},
      {"\033[127u"sv, {kBackspace}},
      {"\033[9;2u"sv, {Key(0x0F, 0, S)}},
      {"\033[13;5u"sv, {Key(0x1C, 0x0A, C)}},
      {"\033[127;5u"sv, {Key(0x0E, 0x7F, C)}},
      {"\033[97u"sv, {Key(0x1E, 'a')}},
      {"\033[97;;97u"sv, {Key(0x1E, 'a')}},
      {"\033[97;2;65u"sv, {Key(0x1E, 'A', S)}},
      {"\033[97;2u"sv, {Key(0x1E, 'A', S)}},
      {"\033[97;65u"sv, {Key(0x1E, 'A')}},
      {"\033[97;66u"sv, {Key(0x1E, 'a', S)}},
      {"\033[51;2u"sv, {Key(0x04, '#', S)}},
      {"\033[50;2;64u"sv, {Key(0x03, '@', S)}},
      {"\033[97;1:2u"sv, {Key(0x1E, 'a', 0, Kind::kRepeat)}},
      {"\033[97;1:3u"sv, {Key(0x1E, 'a', 0, Kind::kRelease)}},
      {"\033[97;5u"sv, {Key(0x1E, 1, C)}},
      {"\033[97;5:3u"sv, {Key(0x1E, 1, C, Kind::kRelease)}},
      {"\033[97;3u"sv, {Key(0x1E, 'a', A)}},
      {"\033[97;1:4u"sv, {}},
      // Other layouts: the text is the character, the US key at the same place gives the scan code.
      {"\033[55;2;47u"sv, {Key(0x08, '/', S)}},
      {"\033[97::113;;97u"sv, {Key(0x10, 'a')}},
      {"\033[233;;233u"sv, {Key(0, 0x82)}},
      {"\033[1092::97;;1092u"sv, {Key(0x1E, '?')}},
      {"\033[0;;233u"sv, {Key(0, 0x82)}},
      // Ctrl+C and Ctrl+Z are signals on press, whatever the layout or lock keys.
      {"\033[99;5u"sv, {Signal(Type::kCtrlBreak)}},
      {"\033[99;69u"sv, {Signal(Type::kCtrlBreak)}},
      {"\033[1089::99;5u"sv, {Signal(Type::kCtrlBreak)}},
      {"\033[99;5:2u"sv, {}},
      {"\033[99;5:3u"sv, {}},
      {"\033[122;5u"sv, {Signal(Type::kSuspend)}},
      // Modifier keys alone and keys the PC lacks give nothing.
      {"\033[57441u"sv, {}},
      {"\033[57441;2:3u"sv, {}},
      {"\033[57452;1:3u"sv, {}},
      {"\033[57376u"sv, {}},
      {"\033[57358;65u"sv, {}},
      // The kitty keypad.
      {"\033[57399;;48u"sv, {Key(0x52, '0')}},
      {"\033[57404u"sv, {Key(0x4C, '5')}},
      {"\033[57411;;42u"sv, {Key(0x37, '*')}},
      {"\033[57414u"sv, {kEnter}},
      {"\033[57417u"sv, {Key(0x4B, 0)}},
      {"\033[57427~"sv, {Key(0x4C, 0)}},
      // Legacy forms with kitty event types.
      {"\033[1;1:3A"sv, {Key(0x48, 0, 0, Kind::kRelease)}},
      {"\033[1;5:2C"sv, {Key(0x4D, 0, C, Kind::kRepeat)}},
      {"\033[5;1:3~"sv, {Key(0x49, 0, 0, Kind::kRelease)}},
      {"\033[1;1:3P"sv, {Key(0x3B, 0, 0, Kind::kRelease)}},
      {"\033[57427;1:3~"sv, {Key(0x4C, 0, 0, Kind::kRelease)}},
      // xterm's modifyOtherKeys.
      {"\033[27;5;97~"sv, {Key(0x1E, 1, C)}},
      {"\033[27;2;65~"sv, {Key(0x1E, 'A', S)}},
      {"\033[27;5;99~"sv, {Signal(Type::kCtrlBreak)}},
      // UTF-8 to code page 437; what it lacks and invalid bytes are '?'.
      {"\xc3\xa9"sv, {Key(0, 0x82)}},
      {"\xe2\x96\x91"sv, {Key(0, 0xB0)}},
      {"\xe2\x82\xac"sv, {kQuery}},
      {"\xf0\x9f\x98\x80"sv, {kQuery}},
      {"\xff"sv, {kQuery}},
      {"\x80"sv, {kQuery}},
      {"\xc3("sv, {kQuery, Key(0x0A, '(', S)}},
      {"\xc0\xaf"sv, {kQuery, kQuery}},
      {"\xe0\x80\x80"sv, {kQuery, kQuery, kQuery}},
      {"\xed\xa0\x80"sv, {kQuery, kQuery, kQuery}},
      {"\xf4\x90\x80\x80"sv, {kQuery, kQuery, kQuery, kQuery}},
      {"\xe2\x96\033[A"sv, {kQuery, kUp}},
      // Replies to kitty graphics commands and to the cell size query; Esc _ followed by anything else is Alt+_,
      // and an Esc that is not a string terminator ends the reply unread.
      {"\033_Gi=31;OK\033\\"sv, {GraphicsReply(31, true)}},
      {"\033_Gi=32,p=4;ENOENT:file not found\033\\"sv, {GraphicsReply(32, false)}},
      {"\033_Gi=7;OK\a"sv, {GraphicsReply(7, true)}},
      {"\033_Gi=7\033\\"sv, {}},
      {"\033_Gi=1;OK\033[A"sv, {kUp}},
      {"\033_a"sv, {Key(0x0C, '_', S | A), Key(0x1E, 'a')}},
      {"\033_"sv, {Key(0x0C, '_', S | A)}},
      {"\033[6;16;9t"sv, {CellSize(9, 16)}},
      // Replies to the colour query, with either terminator; Esc ] followed by anything but 4 is Alt+], and what
      // names no colour is no reply.
      {"\033]4;3;rgb:cdcd/cdcd/0000\033\\"sv, {Colour(3, "rgb:cdcd/cdcd/0000")}},
      {"\033]4;15;rgb:ff/ff/ff\a\033]4;0;#000000\033\\"sv, {Colour(15, "rgb:ff/ff/ff"), Colour(0, "#000000")}},
      {"\033]4;1;?\033\\"sv, {}},
      {"\033]4;1;rgb:1 2\033\\"sv, {}},
      {"\033]4;;rgb:ff/ff/ff\033\\"sv, {}},
      {"\033]4;2222;rgb:ff/ff/ff\033\\"sv, {}},
      {"\033]4;3;rgb:cd/cd/00\033[A"sv, {kUp}},
      {"\033]a"sv, {Key(0x1B, ']', A), Key(0x1E, 'a')}},
      {"\033[4;400;720t"sv, {}},
  };
  return cases;
}

// A read from a terminal may end anywhere, so the events must not depend on where the bytes were
// divided.
TEST(InputDecoder, DecodesEveryReadSplit) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Decode({c.bytes}), c.events);
    // Starts at 1 and stops before the end so that neither piece is empty: a case of six bytes is
    // cut in five ways, and one of a single byte in none.
    for (size_t at = 1; at < c.bytes.size(); ++at) {
      EXPECT_EQ(Decode({c.bytes.substr(0, at), c.bytes.substr(at)}), c.events) << "split at " << at;
    }
    // The bytes are 1 ms apart, so an Esc inside a sequence is still waiting when the next byte
    // comes.
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < c.bytes.size(); ++i) bytes.push_back(c.bytes.substr(i, 1));
    EXPECT_EQ(Decode(bytes), c.events) << "byte by byte";
  }
}

// All in a single read: a finished sequence must hand over to the byte right after it, and a plain
// letter must not swallow the Esc that follows.
TEST(InputDecoder, KeysInARowKeepTheirOrder) {
  EXPECT_EQ(Decode({"a\033[Ab\033OP\r"sv}), (std::vector{Key(0x1E, 'a'), kUp, Key(0x30, 'b'), Key(0x3B, 0), kEnter}));
}

// Plain bytes carry no scan code or Shift, so the decoder has to work them out from the US layout:
// '1' and '!' are both scan 02h, the second with Shift. The samples include the ends of the key
// rows and the punctuation, where a slip in a table would show.
TEST(InputDecoder, PrintableAsciiTypesItsUsKey) {
  struct Ascii {
    char c;
    uint8_t scan;
    uint8_t modifiers;
  };
  for (const Ascii a :
       {Ascii{'1', 0x02, 0}, Ascii{'!', 0x02, S}, Ascii{'0', 0x0B, 0}, Ascii{'=', 0x0D, 0},  Ascii{'+', 0x0D, S},
        Ascii{'q', 0x10, 0}, Ascii{'p', 0x19, 0}, Ascii{'{', 0x1A, S}, Ascii{']', 0x1B, 0},  Ascii{'a', 0x1E, 0},
        Ascii{'A', 0x1E, S}, Ascii{'l', 0x26, 0}, Ascii{';', 0x27, 0}, Ascii{':', 0x27, S},  Ascii{'\'', 0x28, 0},
        Ascii{'"', 0x28, S}, Ascii{'`', 0x29, 0}, Ascii{'~', 0x29, S}, Ascii{'\\', 0x2B, 0}, Ascii{'|', 0x2B, S},
        Ascii{'z', 0x2C, 0}, Ascii{'m', 0x32, 0}, Ascii{'<', 0x33, S}, Ascii{'.', 0x34, 0},  Ascii{'/', 0x35, 0},
        Ascii{'?', 0x35, S}, Ascii{' ', 0x39, 0}}) {
    EXPECT_EQ(Decode({std::string_view(&a.c, 1)}), std::vector{Key(a.scan, static_cast<uint8_t>(a.c), a.modifiers)})
        << a.c;
  }
}

// The deadline itself counts as expired: one millisecond earlier there is nothing, and at the
// deadline the key comes. After that no deadline may remain, or a caller that sleeps until it
// would keep waking.
TEST(InputDecoder, LoneEscWaitsForTheTimeout) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\033"sv, 1000, out);
  EXPECT_EQ(decoder.NextDeadlineMs(), 1000 + kEscTimeoutMs);
  decoder.Tick(1000 + kEscTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  decoder.Tick(1000 + kEscTimeoutMs, out);
  EXPECT_EQ(out, std::vector{kEsc});
  EXPECT_EQ(decoder.NextDeadlineMs(), std::nullopt);
}

// The last millisecond at which the rest still belongs to the Esc; the next test takes the one
// after it.
TEST(InputDecoder, RestOfASequenceInsideTheTimeoutIsTheKey) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\033"sv, 0, out);
  decoder.Feed("[A"sv, kEscTimeoutMs - 1, out);
  EXPECT_EQ(out, std::vector{kUp});
}

TEST(InputDecoder, ByteAfterTheTimeoutIsAKeyOfItsOwnEvenWithoutTick) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\033"sv, 0, out);
  // Feed looks at the clock before it reads the bytes, so the late Esc goes out first and the rest
  // is ordinary typing: '[' without Shift and 'A' with it.
  decoder.Feed("[A"sv, kEscTimeoutMs, out);
  EXPECT_EQ(out, (std::vector{kEsc, Key(0x1A, '['), Key(0x1E, 'A', S)}));
}

// Only a bare Esc is ambiguous. Once more bytes of a sequence have come there is no deadline, and
// neither a minute's wait nor a Tick breaks it off; the 5 that arrives late still means Ctrl.
TEST(InputDecoder, StartedSequenceWaitsAsLongAsItTakes) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\033[1;"sv, 0, out);
  EXPECT_EQ(decoder.NextDeadlineMs(), std::nullopt);
  decoder.Tick(60000, out);
  decoder.Feed("5A"sv, 60000, out);
  EXPECT_EQ(out, std::vector{Key(0x48, 0, C)});
}

// The second Esc proves that the first was a key, so that one goes out without waiting, and the
// timeout is counted from 30, not from 0.
TEST(InputDecoder, SecondEscRestartsTheTimeout) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\033"sv, 0, out);
  decoder.Feed("\033"sv, 30, out);
  EXPECT_EQ(out, std::vector{kEsc});
  EXPECT_EQ(decoder.NextDeadlineMs(), 30 + kEscTimeoutMs);
}

TEST(InputDecoder, ALoneEscIsTheEscKeyOnceTheKittyProtocolIsOnToo) {
  // A terminal with the protocol sends a bare Esc byte on a screen where the flags were not pushed.
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\033[?31u\033[?62c"sv, 0, out);
  // The two replies are events too and would otherwise stand before the keys.
  out.clear();
  decoder.Feed("\033"sv, 1000, out);
  EXPECT_EQ(decoder.NextDeadlineMs(), 1000 + kEscTimeoutMs);
  decoder.Tick(1000 + kEscTimeoutMs, out);
  // The protocol's own form of the Esc key needs no Tick after it, unlike the bare byte before.
  decoder.Feed("\033[27u"sv, 2000, out);
  EXPECT_EQ(out, (std::vector{kEsc, kEsc}));
}

// Neither the surplus digits nor the final A may come out as typed keys, and the decoder must be
// ready for the x straight after.
TEST(InputDecoder, OverlongSequenceIsSwallowedWhole) {
  const std::string bytes = "\033[" + std::string(1000, '1') + "A";
  EXPECT_EQ(Decode({bytes, "x"sv}), std::vector{Key(0x2D, 'x')});
}

// Calls no Tick, so a release in the result was sent by Feed itself. The tracker belongs to the
// caller, who can go on to ask for its deadline or let time pass.
std::vector<KeyEvent> Held(HoldTracker& tracker, std::vector<std::pair<KeyEvent, int64_t>> presses) {
  std::vector<KeyEvent> out;
  for (const auto& [key, now_ms] : presses) tracker.Feed(key, now_ms, out);
  return out;
}

KeyEvent Ev(Kind kind, uint8_t scan, uint8_t character) { return {kind, scan, character, 0}; }
const KeyEvent kA = Ev(Kind::kPress, 0x1E, 'a');
const KeyEvent kB = Ev(Kind::kPress, 0x30, 'b');

// A terminal without release events reports just the press, so the tracker makes up the release
// when the hold runs out, at the deadline and not before.
TEST(HoldTracker, BarePressIsHeldForSevenFrames) {
  HoldTracker tracker;
  EXPECT_EQ(Held(tracker, {{kA, 0}}), std::vector{kA});
  EXPECT_EQ(tracker.NextDeadlineMs(), kBarePressHoldMs);
  std::vector<KeyEvent> out;
  tracker.Tick(kBarePressHoldMs - 1, out);
  EXPECT_TRUE(out.empty());
  tracker.Tick(kBarePressHoldMs, out);
  EXPECT_EQ(out, std::vector{Ev(Kind::kRelease, 0x1E, 'a')});
  EXPECT_EQ(tracker.NextDeadlineMs(), std::nullopt);
}

TEST(HoldTracker, AutoRepeatHoldsUntilOneAndAHalfIntervalsPass) {
  // The terminal's repeat delay outlasts the bare hold, so the first repeat is a fresh press.
  HoldTracker tracker;
  // The hold from 0 is over by 500, so that press first brings the release and then counts as new.
  // The presses at 533 and 566 come within the window and are turned into repeats.
  EXPECT_EQ(
      Held(tracker, {{kA, 0}, {kA, 500}, {kA, 533}, {kA, 566}}),
      (std::vector{kA, Ev(Kind::kRelease, 0x1E, 'a'), kA, Ev(Kind::kRepeat, 0x1E, 'a'), Ev(Kind::kRepeat, 0x1E, 'a')}));
  // The repeats are 33 ms apart; one and a half times that is 49.5, rounded up to 50.
  EXPECT_EQ(tracker.NextDeadlineMs(), 566 + 50);
  std::vector<KeyEvent> out;
  tracker.Tick(615, out);
  EXPECT_TRUE(out.empty());
  tracker.Tick(616, out);
  EXPECT_EQ(out, std::vector{Ev(Kind::kRelease, 0x1E, 'a')});
}

TEST(HoldTracker, RepeatsReadTogetherKeepTheWindow) {
  HoldTracker tracker;
  Held(tracker, {{kA, 0}, {kA, 40}, {kA, 40}, {kA, 40}});
  // The interval of 40 gives a window of 60. The two further presses at the same time have an
  // interval of 0, which must not shrink the window, or the key would be released at once.
  EXPECT_EQ(tracker.NextDeadlineMs(), 40 + 60);
}

// Each key has its own deadline, so two held together stay down side by side. When both are
// overdue at one Tick, the key pressed first is released first.
TEST(HoldTracker, AnotherKeyDoesNotReleaseTheFirst) {
  HoldTracker tracker;
  EXPECT_EQ(Held(tracker, {{kA, 0}, {kB, 60}}), (std::vector{kA, kB}));
  std::vector<KeyEvent> out;
  tracker.Tick(1000, out);
  EXPECT_EQ(out, (std::vector{Ev(Kind::kRelease, 0x1E, 'a'), Ev(Kind::kRelease, 0x30, 'b')}));
}

// With no Tick in between, Feed itself must send the overdue release before the new press, or the
// keys would seem to overlap.
TEST(HoldTracker, ReleasesDueBeforeALatePressComeFirst) {
  HoldTracker tracker;
  EXPECT_EQ(Held(tracker, {{kA, 0}, {kB, 300}}), (std::vector{kA, Ev(Kind::kRelease, 0x1E, 'a'), kB}));
}

TEST(HoldTracker, ReleaseRepeatsTheLatestPressAndCharactersWithoutKeysAreTracked) {
  HoldTracker tracker;
  const KeyEvent shifted{Kind::kPress, 0x1E, 'A', KeyEvent::kShift};
  const KeyEvent e_acute = Ev(Kind::kPress, 0, 0x82);
  const KeyEvent block = Ev(Kind::kPress, 0, 0xB0);
  // The shifted press has the scan code of the first and so is its repeat, though the character
  // differs. The last two share scan 0 and are told apart by their characters; matched by scan
  // code alone, the second would be taken for a repeat of the first.
  EXPECT_EQ(Held(tracker, {{kA, 0}, {shifted, 20}, {e_acute, 30}, {block, 40}}),
            (std::vector{kA, KeyEvent{Kind::kRepeat, 0x1E, 'A', KeyEvent::kShift}, e_acute, block}));
  std::vector<KeyEvent> out;
  tracker.Tick(1000, out);
  // The first release carries 'A' and Shift from the latest press, not the 'a' that began the
  // hold.
  EXPECT_EQ(out, (std::vector{KeyEvent{Kind::kRelease, 0x1E, 'A', KeyEvent::kShift}, Ev(Kind::kRelease, 0, 0x82),
                              Ev(Kind::kRelease, 0, 0xB0)}));
}

// The hold is gone after a real release, so the press at 20 is a new press and not a repeat, and
// no second release is made up.
TEST(HoldTracker, RealReleasePassesThroughAndEndsTheHold) {
  HoldTracker tracker;
  const KeyEvent release = Ev(Kind::kRelease, 0x1E, 'a');
  EXPECT_EQ(Held(tracker, {{kA, 0}, {release, 10}, {kA, 20}}), (std::vector{kA, release, kA}));
}

// The counterpart of Held for the keeper: again without Tick, so what is missing from the result
// is still waiting inside.
std::vector<KeyEvent> Kept(ShortPressKeeper& keeper, std::vector<std::pair<KeyEvent, int64_t>> events) {
  std::vector<KeyEvent> out;
  for (const auto& [key, now_ms] : events) keeper.Feed(key, now_ms, out);
  return out;
}

TEST(ShortPressKeeper, AReleaseTooSoonWaitsAndALaterOneGoesAtOnce) {
  ShortPressKeeper keeper;
  const KeyEvent a_up = Ev(Kind::kRelease, 0x1E, 'a');
  const KeyEvent b_up = Ev(Kind::kRelease, 0x30, 'b');
  // Press and release in the same millisecond: the press passes at once and the release is kept
  // back, so that a program which polls the keyboard has time to see the key down.
  EXPECT_EQ(Kept(keeper, {{kA, 0}, {a_up, 0}}), std::vector{kA});
  EXPECT_EQ(keeper.NextDeadlineMs(), kShortestPressMs);
  std::vector<KeyEvent> out;
  keeper.Tick(kShortestPressMs - 1, out);
  EXPECT_TRUE(out.empty());
  keeper.Tick(kShortestPressMs, out);
  EXPECT_EQ(out, std::vector{a_up});
  EXPECT_EQ(keeper.NextDeadlineMs(), std::nullopt);
  // The limit is inclusive: a release exactly kShortestPressMs after its press is not delayed. The
  // same keeper is used on, which shows that nothing of the first key is left in it.
  EXPECT_EQ(Kept(keeper, {{kB, 100}, {b_up, 100 + kShortestPressMs}}), (std::vector{kB, b_up}));
}

// The release must not be lost or overtake the second press: the order has to stay down, up, down,
// for otherwise the second press would arrive for a key already down.
TEST(ShortPressKeeper, APressAgainLetsTheWaitingReleaseGoFirst) {
  ShortPressKeeper keeper;
  const KeyEvent a_up = Ev(Kind::kRelease, 0x1E, 'a');
  const KeyEvent a_repeat = Ev(Kind::kRepeat, 0x1E, 'a');
  EXPECT_EQ(Kept(keeper, {{kA, 0}, {a_up, 5}, {kA, 10}, {a_repeat, 12}}), (std::vector{kA, a_up, kA, a_repeat}));
  // The release has gone out already, so no deadline may be left that would later let go of the
  // key pressed again at 10.
  EXPECT_EQ(keeper.NextDeadlineMs(), std::nullopt);
}

}  // namespace
}  // namespace display::terminal

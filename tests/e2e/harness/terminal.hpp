#pragma once
// A terminal screen in memory: libvterm reads a program's output bytes and keeps the main and alternate
// screens, the cursor, the scrollback and the colours, as an xterm-compatible terminal would show them.
// PtySession feeds it a live program's output; vtreplay feeds it a captured stream.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& rgb);  // #rrggbb, so assertions print readably

struct CellInfo {
  // The UTF-8 glyph with any combining marks; " " for an empty cell, "" right of a wide glyph.
  std::string text;
  int width = 1;  // 2 for a wide glyph, 0 for the cell it covers
  Rgb fg, bg;     // palette resolved, the terminal's defaults filled in, not swapped for reverse
  bool fg_default = true, bg_default = true;
  std::optional<uint8_t> fg_index, bg_index;  // when the program chose a palette colour (SGR 31, 38;5;n)
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  int underline = 0;  // 0 none, 1 single, 2 double, 3 curly
};

enum class Blanks { kTrim, kKeep };  // trailing blanks of a row

// Keys a user presses; the bytes they send follow the modes the program set (cursor keys, keypad).
enum class Key {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kEnter,
  kTab,
  kBackspace,
  kEsc,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

enum Modifiers : unsigned { kNoMod = 0, kShift = 1, kAlt = 2, kCtrl = 4 };
constexpr Modifiers operator|(Modifiers a, Modifiers b) { return Modifiers(unsigned(a) | unsigned(b)); }

class Terminal {
 public:
  Terminal(int columns, int rows);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Bytes the terminal sends to the program: replies to its queries, and the keys below.
  void SetSendHandler(std::function<void(std::string_view)> send);
  // From now on the terminal takes OSC 4 colours ("rgb:RR/GG/BB" or "rgb:RRRR/GGGG/BBBB") into its palette and
  // answers "?" with the colour it has, as xterm does; libvterm itself ignores OSC 4.
  void TakeColourSequences();
  // Its palette's colour `index` as it would answer a query for it.
  Rgb PaletteColour(int index) const;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);

  void PressKey(Key key, Modifiers mods = kNoMod);
  void PressChar(char32_t code_point, Modifiers mods = kNoMod);
  void Paste(std::string_view utf8);  // bracketed when the program asked for it (mode 2004)

  int Columns() const;
  int Rows() const;
  // Rows and columns are 1-based, as in the escape sequences.
  std::string Row(int row, Blanks blanks = Blanks::kTrim) const;
  std::string Text(Blanks blanks = Blanks::kTrim) const;  // every row, joined by '\n'
  CellInfo Cell(int column, int row) const;
  const std::vector<std::string>& Scrollback() const;  // oldest first, trailing blanks trimmed
  bool Contains(std::string_view text) const;          // on a visible row or in the scrollback

  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const;
  bool AltScreen() const;
  int Bells() const;

  // The screen with row numbers, then the cursor: for assertion messages.
  std::string Dump() const;
  // One letter per cell naming its style, then a legend of the styles: for finding a wrong colour.
  std::string StyleMap() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace e2e

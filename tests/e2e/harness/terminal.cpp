/*
 * Turns a stream of terminal output into a screen that can be queried, with libvterm doing the
 * emulation. Feed cuts out application program commands and writes the rest to libvterm, which
 * calls back into Impl during that write to record scrolled-off lines, bells, cursor visibility
 * and the screen in use. Replies, keys and pastes leave by one path, Impl::Output and the send
 * handler. Cells, cursor and size are read from libvterm each time, so no second copy can fall out
 * of step. Public positions count from 1, libvterm's from 0.
 */
#include "e2e/harness/terminal.hpp"

#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace e2e {
namespace {

// libvterm marks the cell to the right of a wide glyph with this instead of a character.
constexpr uint32_t kWideContinuation = 0xFFFFFFFF;

// The lead byte tells the length and each later byte carries six bits: U+2591 becomes E2 96 91.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A wide glyph must add its text once, so the cell it covers adds nothing; an empty cell adds a
// space to keep later text in place. Otherwise combining marks follow the base character, up to a
// zero or a full cell.
void AppendCellText(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == kWideContinuation) return;
  if (cell.chars[0] == 0) {
    out += ' ';
    return;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(out, cell.chars[i]);
}

// With nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
// is erased.
void TrimBlanks(std::string& text) { text.erase(text.find_last_not_of(' ') + 1); }

std::string Hex(const Rgb& rgb) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
  return buffer;
}

// StyleMap uses this text as the key of a style: an attribute left out here would make different
// styles share a letter. A palette colour shows index and value, as in "bg 21 #0000ff".
std::string DescribeStyle(const CellInfo& cell) {
  const auto colour = [](const char* name, bool is_default, const std::optional<uint8_t>& index, const Rgb& rgb) {
    std::string text = name;
    if (is_default) return text + " default";
    if (index) text += " " + std::to_string(*index);
    return text + " " + Hex(rgb);
  };
  std::string text = colour("fg", cell.fg_default, cell.fg_index, cell.fg) + " " +
                     colour("bg", cell.bg_default, cell.bg_index, cell.bg);
  if (cell.bold) text += " bold";
  if (cell.italic) text += " italic";
  if (cell.underline != 0) text += " underline" + (cell.underline > 1 ? std::to_string(cell.underline) : "");
  if (cell.blink) text += " blink";
  if (cell.reverse) text += " reverse";
  if (cell.strike) text += " strike";
  return text;
}

VTermKey ToVTermKey(Key key) {
  switch (key) {
    case Key::kUp: return VTERM_KEY_UP;
    case Key::kDown: return VTERM_KEY_DOWN;
    case Key::kLeft: return VTERM_KEY_LEFT;
    case Key::kRight: return VTERM_KEY_RIGHT;
    case Key::kHome: return VTERM_KEY_HOME;
    case Key::kEnd: return VTERM_KEY_END;
    case Key::kPageUp: return VTERM_KEY_PAGEUP;
    case Key::kPageDown: return VTERM_KEY_PAGEDOWN;
    case Key::kInsert: return VTERM_KEY_INS;
    case Key::kDelete: return VTERM_KEY_DEL;
    case Key::kEnter: return VTERM_KEY_ENTER;
    case Key::kTab: return VTERM_KEY_TAB;
    case Key::kBackspace: return VTERM_KEY_BACKSPACE;
    case Key::kEsc: return VTERM_KEY_ESCAPE;
    // Only the function keys get here: kF5 gives 1 + 4 = 5. kF1 to kF12 must stay consecutive, and
    // any other new key needs its own case above.
    default: return VTermKey(VTERM_KEY_FUNCTION(1 + int(key) - int(Key::kF1)));
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) { return out << Hex(rgb); }

// libvterm holds a plain pointer to this object as the user argument of its callbacks, so it must
// stay at one address while vt lives; Terminal's unique_ptr sees to that.
struct Terminal::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::function<void(std::string_view)> send;
  std::vector<std::string> scrollback;
  bool cursor_visible = true;
  bool alt_screen = false;
  int bells = 0;
  // This libvterm prints application program commands (ESC _ ... ESC \) as text; a terminal keeps them off
  // its cells, so they are taken out before it sees them. A command may end in a later write.
  enum class Apc : uint8_t { kNone, kEscape, kInside, kInsideEscape } apc = Apc::kNone;

  static void Output(const char* bytes, size_t length, void* user) {
    auto& impl = *static_cast<Impl*>(user);
    if (impl.send) impl.send(std::string_view(bytes, length));
  }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto& impl = *static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) impl.cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) impl.alt_screen = value->boolean != 0;
    return 1;
  }

  static int Bell(void* user) {
    ++static_cast<Impl*>(user)->bells;
    return 1;
  }

  // Runs when a line leaves the top of the main screen; the alternate screen adds nothing. The
  // cells are only lent for the call, so they become text here.
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::string line;
    for (int column = 0; column < columns; ++column) AppendCellText(line, cells[column]);
    TrimBlanks(line);
    static_cast<Impl*>(user)->scrollback.push_back(std::move(line));
    return 1;
  }

  // OSC 4: pairs of a colour's number and "?" or its new colour.
  static int Osc(const char* command, size_t length, void* user) {
    auto& impl = *static_cast<Impl*>(user);
    std::string_view rest(command, length);
    if (!rest.starts_with("4;")) return 0;
    rest.remove_prefix(2);
    VTermState* state = vterm_obtain_state(impl.vt);
    // Each pass takes a number and a colour off the front: "1;?;2;rgb:00/ff/00" answers for colour
    // 1, then sets colour 2. The last field has no semicolon after it, hence the min. At least one
    // byte goes each time, so the loop ends.
    while (!rest.empty()) {
      const std::string_view number = rest.substr(0, rest.find(';'));
      rest.remove_prefix(std::min(rest.size(), number.size() + 1));
      const std::string_view colour = rest.substr(0, rest.find(';'));
      rest.remove_prefix(std::min(rest.size(), colour.size() + 1));
      const int index = std::atoi(std::string(number).c_str());
      // The colour is already taken off, so skipping this pair does not upset the next one.
      if (index < 0 || index > 255) continue;
      if (colour == "?") {
        VTermColor c;
        vterm_state_get_palette_color(state, index, &c);
        vterm_state_convert_color_to_rgb(state, &c);
        char reply[48];
        // Each 8-bit part is written twice to make 16 bits: ff becomes ffff.
        std::snprintf(reply, sizeof reply, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", index, c.rgb.red,
                      c.rgb.red, c.rgb.green, c.rgb.green, c.rgb.blue, c.rgb.blue);
        if (impl.send) impl.send(reply);
        continue;
      }
      unsigned r = 0, g = 0, b = 0;
      char end = 0;
      const std::string text(colour);
      // Anything after the last number would fill end and make the count 4, not 3. The length then
      // rules out shorter parts: 4 + 3*2 + 2 slashes is 12, and 4 + 3*4 + 2 is 18.
      const bool two = std::sscanf(text.c_str(), "rgb:%2x/%2x/%2x%c", &r, &g, &b, &end) == 3 && text.size() == 12;
      const bool four = std::sscanf(text.c_str(), "rgb:%4x/%4x/%4x%c", &r, &g, &b, &end) == 3 && text.size() == 18;
      if (!two && !four) continue;
      if (four) {
        r >>= 8;
        g >>= 8;
        b >>= 8;
      }
      VTermColor c;
      vterm_color_rgb(&c, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
      vterm_state_set_palette_color(state, index, &c);
    }
    return 1;
  }

  VTermScreenCell RawCell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
};

Terminal::Terminal(int columns, int rows) : impl_(std::make_unique<Impl>()) {
  if (columns < 1 || rows < 1) throw std::invalid_argument("terminal size must be positive");
  impl_->vt = vterm_new(rows, columns);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::Output, impl_.get());
  impl_->screen = vterm_obtain_screen(impl_->vt);
  // Static because libvterm keeps the pointer and does not copy the table.
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &Impl::SetTermProp,
      .bell = &Impl::Bell,
      .resize = nullptr,
      .sb_pushline = &Impl::PushLine,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
  // Without this libvterm would ignore a program's switch to the alternate screen.
  vterm_screen_enable_altscreen(impl_->screen, 1);
  // libvterm needs a reset before the screen is used; the callbacks are already set, so properties
  // it announces reach Impl.
  vterm_screen_reset(impl_->screen, 1);
}

Terminal::~Terminal() { vterm_free(impl_->vt); }

void Terminal::SetSendHandler(std::function<void(std::string_view)> send) { impl_->send = std::move(send); }

void Terminal::TakeColourSequences() {
  static const VTermParserCallbacks fallbacks = {.text = nullptr,
                                                 .control = nullptr,
                                                 .escape = nullptr,
                                                 .csi = nullptr,
                                                 .osc = &Impl::Osc,
                                                 .dcs = nullptr,
                                                 .resize = nullptr};
  vterm_state_set_unrecognised_fallbacks(vterm_obtain_state(impl_->vt), &fallbacks, impl_.get());
}

Rgb Terminal::PaletteColour(int index) const {
  VTermState* state = vterm_obtain_state(impl_->vt);
  VTermColor c;
  vterm_state_get_palette_color(state, index, &c);
  vterm_state_convert_color_to_rgb(state, &c);
  return {c.rgb.red, c.rgb.green, c.rgb.blue};
}

void Terminal::Feed(std::string_view bytes) {
  using Apc = Impl::Apc;
  std::string kept;
  kept.reserve(bytes.size());
  for (const char c : bytes) {
    switch (impl_->apc) {
      case Apc::kNone:
        if (c == '\x1b') {
          impl_->apc = Apc::kEscape;
        } else {
          kept += c;
        }
        break;
      case Apc::kEscape:
        if (c == '_') {
          impl_->apc = Apc::kInside;
        } else {
          kept += '\x1b';
          // Of two ESCs in a row only the first is let go: the second may itself begin a command.
          if (c != '\x1b') {
            kept += c;
            impl_->apc = Apc::kNone;
          }
        }
        break;
      case Apc::kInside: impl_->apc = c == '\x1b' ? Apc::kInsideEscape : Apc::kInside; break;
      case Apc::kInsideEscape:
        impl_->apc = c == '\\' ? Apc::kNone : c == '\x1b' ? Apc::kInsideEscape : Apc::kInside;
        break;
    }
  }
  // The Impl callbacks run inside this call, so replies to queries have reached the send handler
  // when Feed returns.
  vterm_input_write(impl_->vt, kept.data(), kept.size());
}

void Terminal::Resize(int columns, int rows) {
  if (columns < 1 || rows < 1) throw std::invalid_argument("terminal size must be positive");
  vterm_set_size(impl_->vt, rows, columns);
}

void Terminal::PressKey(Key key, Modifiers mods) {
  vterm_keyboard_key(impl_->vt, ToVTermKey(key), VTermModifier(mods));
}

void Terminal::PressChar(char32_t code_point, Modifiers mods) {
  vterm_keyboard_unichar(impl_->vt, code_point, VTermModifier(mods));
}

// libvterm sends the start and end markers only if the program turned on mode 2004. The text
// bypasses libvterm and goes out unchanged between them.
void Terminal::Paste(std::string_view utf8) {
  vterm_keyboard_start_paste(impl_->vt);
  Impl::Output(utf8.data(), utf8.size(), impl_.get());
  vterm_keyboard_end_paste(impl_->vt);
}

int Terminal::Columns() const {
  int rows = 0, columns = 0;
  vterm_get_size(impl_->vt, &rows, &columns);
  return columns;
}

int Terminal::Rows() const {
  int rows = 0, columns = 0;
  vterm_get_size(impl_->vt, &rows, &columns);
  return rows;
}

std::string Terminal::Row(int row, Blanks blanks) const {
  if (row < 1 || row > Rows()) throw std::out_of_range("row " + std::to_string(row) + " is off the screen");
  std::string text;
  // A wide glyph takes two columns but is added once, so a position in the text is no column
  // number.
  for (int column = 1; column <= Columns(); ++column) AppendCellText(text, impl_->RawCell(column, row));
  if (blanks == Blanks::kTrim) TrimBlanks(text);
  return text;
}

std::string Terminal::Text(Blanks blanks) const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) {
    if (row > 1) text += '\n';
    text += Row(row, blanks);
  }
  return text;
}

CellInfo Terminal::Cell(int column, int row) const {
  if (column < 1 || column > Columns() || row < 1 || row > Rows()) {
    throw std::out_of_range("cell " + std::to_string(column) + "," + std::to_string(row) + " is off the screen");
  }
  VTermScreenCell raw = impl_->RawCell(column, row);
  CellInfo cell;
  AppendCellText(cell.text, raw);
  cell.width = raw.chars[0] == kWideContinuation ? 0 : raw.width;
  // The default and index marks must be read before the two conversions below, which overwrite
  // raw.fg and raw.bg with plain RGB.
  cell.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
  cell.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
  if (!cell.fg_default && VTERM_COLOR_IS_INDEXED(&raw.fg)) cell.fg_index = raw.fg.indexed.idx;
  if (!cell.bg_default && VTERM_COLOR_IS_INDEXED(&raw.bg)) cell.bg_index = raw.bg.indexed.idx;
  vterm_screen_convert_color_to_rgb(impl_->screen, &raw.fg);
  vterm_screen_convert_color_to_rgb(impl_->screen, &raw.bg);
  cell.fg = {raw.fg.rgb.red, raw.fg.rgb.green, raw.fg.rgb.blue};
  cell.bg = {raw.bg.rgb.red, raw.bg.rgb.green, raw.bg.rgb.blue};
  cell.bold = raw.attrs.bold;
  cell.italic = raw.attrs.italic;
  cell.blink = raw.attrs.blink;
  cell.reverse = raw.attrs.reverse;
  cell.strike = raw.attrs.strike;
  cell.underline = int(raw.attrs.underline);
  return cell;
}

const std::vector<std::string>& Terminal::Scrollback() const { return impl_->scrollback; }

// Rows are searched one at a time, so text that wraps onto the next row is not found. Screen rows
// keep trailing blanks and can match them; scrollback lines were trimmed by PushLine.
bool Terminal::Contains(std::string_view text) const {
  for (int row = 1; row <= Rows(); ++row) {
    if (Row(row, Blanks::kKeep).find(text) != std::string::npos) return true;
  }
  for (const std::string& line : impl_->scrollback) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

int Terminal::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.col + 1;
}

int Terminal::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.row + 1;
}

bool Terminal::CursorVisible() const { return impl_->cursor_visible; }

bool Terminal::AltScreen() const { return impl_->alt_screen; }

int Terminal::Bells() const { return impl_->bells; }

std::string Terminal::Dump() const {
  std::string text;
  char number[16];
  for (int row = 1; row <= Rows(); ++row) {
    std::snprintf(number, sizeof number, "%3d|", row);
    text += number + Row(row) + '\n';
  }
  text += std::string(AltScreen() ? "alternate" : "main") + " screen " + std::to_string(Columns()) + "x" +
          std::to_string(Rows()) + ", cursor " + std::to_string(CursorColumn()) + "," + std::to_string(CursorRow()) +
          (CursorVisible() ? " visible" : " hidden") + '\n';
  return text;
}

// Letters are given in the order styles are met, row by row. legend keeps that order, which the
// map, sorted by style text, does not.
std::string Terminal::StyleMap() const {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string plain = DescribeStyle(CellInfo{});
  std::map<std::string, char> letters;
  std::vector<std::string> legend;
  std::string text;
  char number[16];
  for (int row = 1; row <= Rows(); ++row) {
    std::string line;
    for (int column = 1; column <= Columns(); ++column) {
      const std::string style = DescribeStyle(Cell(column, row));
      if (style == plain) {
        line += '.';
        continue;
      }
      // A new style starts as '?' and keeps it once the 62 letters are used up.
      auto [it, added] = letters.try_emplace(style, '?');
      if (added && legend.size() < kLetters.size()) {
        it->second = kLetters[legend.size()];
        legend.push_back(std::string(1, it->second) + " " + style);
      }
      line += it->second;
    }
    line.erase(line.find_last_not_of('.') + 1);
    std::snprintf(number, sizeof number, "%3d|", row);
    text += number + line + '\n';
  }
  text += ". " + plain + '\n';
  for (const std::string& entry : legend) text += entry + '\n';
  // With 65 styles the legend has 62 entries and this line reports 3 more.
  if (letters.size() > legend.size()) {
    text += "? one of " + std::to_string(letters.size() - legend.size()) + " more\n";
  }
  return text;
}

}  // namespace e2e

#include "display/terminal_display.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/beside.hpp"
#include "display/colour_depth.hpp"
#include "display/frame_pacer.hpp"
#include "display/frame_writer.hpp"
#include "display/graphics_files.hpp"
#include "display/input_pump.hpp"
#include "display/line_mode.hpp"
#include "display/output_thread.hpp"
#include "display/pixel_writer.hpp"
#include "display/sixel_graphics.hpp"
#include "display/terminal_state.hpp"
#include "display/terminfo.hpp"
#include "platform/colour_plane.hpp"
#include "platform/keyboard.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"

namespace display {
namespace {

using terminal::TerminalState;

constexpr const char* kHideCursor = "\x1b[?25l";

// Sixel colour registers where the terminal does not say: what today's terminals that draw sixel have.
constexpr int kUnsaidRegisters = 256;

// Image ids of one run, apart from those of another run on the same terminal.
uint32_t FirstImageId() { return 0x10000000 + static_cast<uint32_t>(getpid() % 0x10000) * terminal::kImageIds; }

class TerminalDisplay : public platform::Display {
 public:
  TerminalDisplay(terminal::ColourDepth depth, const termios& found, TerminalOptions options, bool in_tmux)
      : depth_(depth),
        options_(std::move(options)),
        in_tmux_(in_tmux),
        state_(found),
        line_(depth),
        output_(std::make_unique<terminal::OutputThread>(depth, first_image_id_)) {
    ReadSize();
  }

  ~TerminalDisplay() override {
    if (state_.Raw()) state_.GiveBack(*output_, {});
  }

  void WaitRetrace() override {
    while (const std::optional<int> wait_ms = pacer_.WaitMs()) ReadInput(*wait_ms);
    pacer_.Begin();
    ++frames_;
    Present();
  }

  bool InRetrace() const override { return pacer_.InRetrace(); }

  void WaitForInput() override {
    Present();
    const uint64_t keys_before = pump_->KeysDelivered();
    while (pump_->KeysDelivered() == keys_before && !keyboard().BreakPending()) {
      // Blinking goes on in the pixels while the program waits, as it does on the adapter.
      if (ReadInput(BlinkWaitMs()).signal) break;
      if (BlinkWaitMs() >= 0) Present();
    }
  }

  void PollInput() override {
    ReadInput(0);
    Present();
  }

  void Notice(platform::ConsoleEvent event) override {
    switch (event) {
      case platform::ConsoleEvent::kLineBreak:
        if (!full_screen_) output_->Text(line_.LineBreak(vga()));
        break;
      case platform::ConsoleEvent::kScreenCleared:
      case platform::ConsoleEvent::kScreenCopied:
        if (!full_screen_) EnterFullScreen();
        break;
      case platform::ConsoleEvent::kLineMode:
        if (full_screen_) LeaveFullScreen();
        break;
      case platform::ConsoleEvent::kBell: output_->Text("\a"); break;
      case platform::ConsoleEvent::kModeSet: break;
    }
  }

  void KeepRoomBeside(bool keep) override { keep_room_ = keep; }

  bool HasRoomBeside() const override {
    if (!keep_room_ || !full_screen_ || TooSmall()) return false;
    if (const std::optional<terminal::PixelLayout> layout = Layout()) return PixelRoom(*layout) > 0;
    return columns_ >= platform::kScreenColumns + terminal::kBesideColumns;
  }

  void ShowBeside(std::shared_ptr<const picture::Picture> picture) override {
    if (picture == beside_) return;
    beside_ = std::move(picture);
    beside_cells_ = nullptr;
    beside_pixels_ = nullptr;
  }

  void LeaveKeysToShell() override {
    pump_->StopReading();
    state_.LeaveKeysToShell(*output_);
  }

  void Finish(std::string_view text) override {
    Present();
    if (pixels_ != Pixels::kNone && full_screen_) output_->ClearPixels();
    if (!full_screen_ && line_.LineShown()) output_->Text("\r\n");
    state_.GiveBack(*output_, text);
  }

 protected:
  void Attached() override {
    pump_ = std::make_unique<terminal::InputPump>(keyboard());
    // tmux keeps a graphics command it does not pass on as the pane's title, where the query would stay.
    const bool ask_graphics =
        options_.graphics != Graphics::kOff && !(in_tmux_ && options_.graphics == Graphics::kAuto);
    // A pixel in a file: a terminal that reads it runs on this machine, and takes pixels the same way.
    const uint8_t black[3] = {0, 0, 0};
    const std::string file = ask_graphics ? terminal::WriteGraphicsFile(black) : std::string();
    // Where the terminal has only its 16 colours, they show the text palette's if it says what they are.
    const bool ask_colours = depth_ == terminal::ColourDepth::k16;
    const terminal::InputPump::Found found = pump_->Detect(*output_, ask_graphics, file, ask_colours);
    if (ask_colours) state_.UseTextPalette(found.colours);
    if (!file.empty()) unlink(file.c_str());  // unless the terminal has
    files_ = found.reads_files;
    if (files_) output_->SendPixelsThroughFiles();
    if (found.kitty_keyboard) state_.UseKittyKeyboard(*output_);
    const bool kitty =
        options_.graphics == Graphics::kKitty || (options_.graphics == Graphics::kAuto && found.kitty_graphics);
    const bool sixel = options_.graphics == Graphics::kSixel || (options_.graphics == Graphics::kAuto && found.sixel);
    if (ask_graphics && kitty) {
      pixels_ = Pixels::kKitty;
      state_.UseGraphics(first_image_id_);
    } else if (ask_graphics && sixel) {
      pixels_ = Pixels::kSixel;
      colour_registers_ = found.colour_registers > 0 ? found.colour_registers : kUnsaidRegisters;
      image_width_ = found.image_width;
      image_height_ = found.image_height;
      output_->SendPixelsAsSixel(colour_registers_);
      state_.UseSixel();
    }
    if (found.cell_width > 0 && found.cell_height > 0) {
      cell_width_ = found.cell_width;
      cell_height_ = found.cell_height;
    }
  }

 private:
  void ReadSize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns_ = ws.ws_col;
      rows_ = ws.ws_row;
      // The pixel size, where the terminal tells the tty (a font change shows here; the start-up reply does not
      // follow it).
      if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
        cell_width_ = ws.ws_xpixel / ws.ws_col;
        cell_height_ = ws.ws_ypixel / ws.ws_row;
      }
    }
  }

  bool TooSmall() const { return columns_ < platform::kScreenColumns || rows_ < platform::kScreenRows; }

  std::optional<terminal::PixelLayout> Layout() const {
    if (pixels_ == Pixels::kNone) return std::nullopt;
    const int character_width = vga().clocking.CharacterWidth();
    // Sixel images leave the last line alone, and may be no larger than the terminal takes.
    const int rows = pixels_ == Pixels::kSixel ? rows_ - sixel::kLinesLeftBelow : rows_;
    std::optional<terminal::PixelLayout> layout = terminal::LayoutFor(
        columns_, rows, cell_width_, cell_height_, character_width, options_.stretch[character_width == 9 ? 1 : 0]);
    if (layout && pixels_ == Pixels::kSixel && image_width_ > 0 && image_height_ > 0 &&
        (layout->origin_x + layout->screen_width > image_width_ ||
         layout->origin_y + layout->row_height * platform::kScreenRows > image_height_)) {
      layout.reset();
    }
    return layout;
  }

  // The pixels across beside the screen kept for a picture, past a cell between; 0 where there is too little room
  // or no way to show it.
  int PixelRoom(const terminal::PixelLayout& layout) const {
    // Sixel frames have no image beside the screen.
    if (pixels_ == Pixels::kSixel) return 0;
    const int room = columns_ * cell_width_ - layout.screen_width - cell_width_;
    if (room < layout.screen_width / terminal::kBesideQuarters) return 0;
    return std::min(room, layout.screen_width);
  }

  // The cells right of the screen, made again only for another picture or another terminal width.
  std::shared_ptr<const terminal::BesideCells> CellsBeside() {
    if (!HasRoomBeside()) return nullptr;
    const int column = platform::kScreenColumns + terminal::kBesideGap;
    // The last column is left alone: a write there leaves the cursor waiting to wrap.
    const int width = std::min(columns_ - column - 1, int{platform::kScreenColumns});
    if (beside_cells_ == nullptr || beside_cells_->width != width) {
      beside_cells_ =
          std::make_shared<const terminal::BesideCells>(terminal::CellsBeside(beside_.get(), column, width));
    }
    return beside_cells_;
  }

  // The screen and the room beside it centred together, the picture's top in the room at most at the screen's
  // scale.
  terminal::BesideImage PixelsBeside(terminal::PixelLayout& layout) {
    const int room = HasRoomBeside() ? PixelRoom(layout) : 0;
    if (room == 0) return {};
    const int width = layout.columns * layout.cell_width;
    layout.origin_x = (width - (layout.screen_width + layout.cell_width + room)) / 2;
    terminal::BesideImage image;
    image.x = layout.origin_x + layout.screen_width + layout.cell_width;
    image.y = layout.origin_y;
    if (beside_ == nullptr) return image;
    const int shown = std::min(room, terminal::PixelWidth(*beside_) * layout.scale);
    const int height = layout.row_height * platform::kScreenRows;
    if (beside_pixels_ == nullptr || beside_pixels_->width != shown || beside_pixels_height_ != height) {
      beside_pixels_ = std::make_shared<const terminal::BesidePixels>(
          terminal::PixelsBeside(*beside_, vga().font.Glyphs(), shown, height));
      beside_pixels_height_ = height;
    }
    image.pixels = beside_pixels_;
    return image;
  }

  void EnterFullScreen() {
    output_->Text(line_.Leave());
    full_screen_ = true;
    state_.EnterAltScreen(*output_);
    output_->Text(kHideCursor);
    output_->Invalidate();
    small_message_shown_ = false;
  }

  void LeaveFullScreen() {
    if (pixels_ != Pixels::kNone) output_->ClearPixels();
    full_screen_ = false;
    state_.LeaveAltScreen(*output_);
    output_->Text("\r");
    line_.Forget();
  }

  terminal::Frame Snapshot() {
    terminal::Frame frame;
    for (int row = 0; row < platform::kScreenRows; ++row) {
      for (int col = 0; col < platform::kScreenColumns; ++col) {
        const platform::VisibleCell v = vga().Visible(col, row);
        terminal::Cell& cell = frame.cells[size_t(row) * platform::kScreenColumns + size_t(col)];
        cell = {v.character, colour::Dac6To8(v.foreground), colour::Dac6To8(v.background), v.blinks};
        if (const colour::OwnColours* own = colours().At(v.offset)) {
          if ((own->own & colour::kOwnForeground) != 0) cell.fg = own->foreground;
          if ((own->own & colour::kOwnBackground) != 0) cell.bg = own->background;
        }
      }
    }
    frame.cursor_column = vga().cursor.column;
    frame.cursor_row = vga().cursor.row;
    frame.cursor_visible = vga().cursor.Visible();
    return frame;
  }

  void Present() {
    if (!full_screen_) {
      output_->Text(line_.Present(vga()));
      return;
    }
    if (TooSmall()) {
      if (!small_message_shown_) {
        if (pixels_ != Pixels::kNone) output_->ClearPixels();
        char message[160];
        std::snprintf(message, sizeof message,
                      "\x1b[0m\x1b[H\x1b[2J\x1b[?25lveldrix needs a window of at least 80x25; this one is %dx%d.\r\n"
                      "Please make it larger.",
                      columns_, rows_);
        output_->Text(message);
        output_->Invalidate();
        small_message_shown_ = true;
      }
      return;
    }
    small_message_shown_ = false;
    std::optional<terminal::PixelLayout> layout = Layout();
    if (!layout) {
      terminal::Frame frame = Snapshot();
      std::shared_ptr<const terminal::BesideCells> beside = CellsBeside();
      // The screen and the cells beside it centred together, the terminal's last column left out.
      const int width = beside == nullptr ? platform::kScreenColumns : beside->column + beside->width + 1;
      frame.left = (columns_ - width) / 2;
      frame.top = (rows_ - platform::kScreenRows) / 2;
      frame.surrounded = !(columns_ == platform::kScreenColumns && rows_ == platform::kScreenRows);
      if (beside != nullptr && (beside->left != frame.left || beside->top != frame.top)) {
        auto placed = std::make_shared<terminal::BesideCells>(*beside);
        placed->left = frame.left;
        placed->top = frame.top;
        beside_cells_ = beside = std::move(placed);
      }
      output_->Frame(frame, std::move(beside));
      return;
    }
    const terminal::BesideImage beside = PixelsBeside(*layout);
    terminal::PixelFrame frame = pixel_rows_.Frame(vga(), colours(), *layout, BlinkingLit());
    frame.beside = beside;
    frame.cells = Snapshot();
    frame.cells.cursor_visible = false;  // drawn in the pixels
    output_->Pixels(frame);
  }

  bool BlinkingLit() const { return raster::PhaseOfFrame(pacer_.PeriodsSinceStart()).characters_lit; }

  // How long to wait for input before the pixels' blinking characters change, or -1 while none can.
  int BlinkWaitMs() {
    if (pixels_ == Pixels::kNone || !full_screen_ || !vga().attributes.BlinkEnabled()) return -1;
    const uint64_t half = raster::kCharacterBlinkFrames / 2;
    return pacer_.MsUntilPeriod((pacer_.PeriodsSinceStart() / half + 1) * half);
  }

  void Redraw() {
    output_->Invalidate();
    small_message_shown_ = false;
    line_.Forget();
  }

  // Ctrl-Z: the terminal goes back to the shell as it was, and comes back drawn afresh.
  void Suspend() {
    state_.Suspend(*output_);
    if (output_->Abandoned()) {
      output_ = std::make_unique<terminal::OutputThread>(depth_, first_image_id_);
      if (files_) output_->SendPixelsThroughFiles();
      if (pixels_ == Pixels::kSixel) output_->SendPixelsAsSixel(colour_registers_);
    }
    state_.Resume(*output_);
    if (full_screen_) output_->Text(kHideCursor);
    ReadSize();
    Redraw();
    Present();
  }

  // Reads input as the pump does, then acts on what the signals asked for meanwhile.
  terminal::InputPump::Woken ReadInput(int timeout_ms) {
    const terminal::InputPump::Woken woken = pump_->Read(timeout_ms, full_screen_ && TooSmall());
    if (TerminalState::TakeResized()) {
      ReadSize();
      Redraw();
      Present();
    }
    if (TerminalState::TakeContinued()) {
      state_.EnterRawMode();
      Redraw();
      Present();
    }
    if (TerminalState::TakeStopRequested() || woken.suspend) Suspend();
    return woken;
  }

  terminal::ColourDepth depth_;
  TerminalOptions options_;
  bool in_tmux_;
  uint32_t first_image_id_ = FirstImageId();
  TerminalState state_;
  terminal::LineMode line_;
  std::unique_ptr<terminal::OutputThread> output_;
  std::unique_ptr<terminal::InputPump> pump_;
  terminal::PixelRows pixel_rows_;
  enum class Pixels : uint8_t { kNone, kKitty, kSixel };
  Pixels pixels_ = Pixels::kNone;
  int colour_registers_ = 0;
  int image_width_ = 0;  // the largest sixel image, 0 for no limit said
  int image_height_ = 0;
  bool files_ = false;
  // The adapter's own cell until the terminal says otherwise.
  int cell_width_ = 9;
  int cell_height_ = 16;
  SteadyClock clock_;
  FramePacer pacer_{clock_};
  int columns_ = platform::kScreenColumns;
  int rows_ = platform::kScreenRows;
  bool full_screen_ = false;
  bool small_message_shown_ = false;
  // The browser's preview: whether room is kept for it, the picture, and what was made of it.
  bool keep_room_ = false;
  std::shared_ptr<const picture::Picture> beside_;
  std::shared_ptr<const terminal::BesideCells> beside_cells_;
  std::shared_ptr<const terminal::BesidePixels> beside_pixels_;
  int beside_pixels_height_ = 0;
};

}  // namespace

TerminalDisplayResult OpenTerminalDisplay(TerminalOptions options) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return {nullptr, "veldrix: this terminal cannot show the screen (TERM is unset or \"dumb\")\n"};
  }
  termios found{};
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &found) != 0) {
    return {nullptr, "veldrix: standard input and output must be a terminal\n"};
  }
  const char* colorterm = std::getenv("COLORTERM");
  const auto depth =
      terminal::ColourDepthFor(term, colorterm == nullptr ? "" : colorterm, terminal::TerminfoColours(term));
  const char* tmux = std::getenv("TMUX");
  const bool in_tmux = tmux != nullptr && *tmux != '\0';
  return {std::make_unique<TerminalDisplay>(depth, found, std::move(options), in_tmux), {}};
}

}  // namespace display

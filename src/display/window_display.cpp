#include "display/window_display.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "display/beside.hpp"
#include "display/frame_pacer.hpp"
#include "display/terminal_input.hpp"
#include "display/window_endings.hpp"
#include "display/window_frame.hpp"
#include "display/window_keys.hpp"
#include "display/window_layout.hpp"
#include "platform/keyboard.hpp"
#include "platform/signals.hpp"
#include "platform/vga.hpp"
#include "raster/raster.hpp"
#include "raster/scale.hpp"

namespace display {
namespace {

// SDL's wait goes on through a signal, so waits are cut into pieces this long to see one arrive.
constexpr int kSignalCheckMs = 10;
// Mode 3 at start: 9-dot characters.
constexpr int kOpeningWidth = platform::kScreenColumns * 9;

window::HeldStates StatesOf(uint16_t mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_CAPS) != 0,
          (mod & KMOD_NUM) != 0};
}

scale::RowStretch Stretch(bool aspect, int character_width) {
  return aspect ? scale::Aspect(character_width) : scale::ByFactor(1);
}

class WindowDisplay : public platform::Display {
 public:
  WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, bool aspect)
      : window_(window), renderer_(renderer), aspect_(aspect) {}

  ~WindowDisplay() override { Close(); }

  void WaitRetrace() override {
    // Events are taken even when the frame is already late, so that a slow frame never leaves keys unread.
    do {
      Pump(pacer_.WaitMs().value_or(0));
    } while (!pacer_.Due());
    pacer_.Begin();
    ++frames_;
    Present();
  }

  bool InRetrace() const override { return pacer_.InRetrace(); }

  void WaitForInput() override {
    Present();
    const uint64_t keys_before = keys_delivered_;
    while (keys_delivered_ == keys_before && !keyboard().BreakPending() && !platform::signals::Pending()) {
      Pump(kSignalCheckMs);
      // The cursor goes on blinking while the program waits.
      if (Phase() != shown_phase_) Present();
    }
  }

  void PollInput() override {
    Pump(0);
    Present();
  }

  void LeaveKeysToShell() override { leaving_ = true; }

  void KeepRoomBeside(bool keep) override {
    redraw_ = redraw_ || keep != keep_room_;
    keep_room_ = keep;
  }

  bool HasRoomBeside() const override {
    if (!keep_room_ || window_ == nullptr || texture_ == nullptr) return false;
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    return RoomBeside(window::Place(texture_size_, {width, height}), width) > 0;
  }

  void ShowBeside(std::shared_ptr<const picture::Picture> picture) override {
    if (picture == beside_) return;
    beside_ = std::move(picture);
    beside_size_ = {};
    redraw_ = true;
  }

  void Finish(std::string_view text) override {
    Present();
    Close();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  // Takes the events that have come, waiting up to timeout_ms for the first, and lets go of the taps whose time
  // is up.
  void Pump(int timeout_ms) {
    if (window_ == nullptr) return;
    if (const std::optional<int64_t> due = taps_.NextDeadlineMs()) {
      timeout_ms = static_cast<int>(std::min<int64_t>(timeout_ms, std::max<int64_t>(0, *due - NowMs())));
    }
    SDL_Event event;
    bool got = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) != 0 : SDL_PollEvent(&event) != 0;
    while (got) {
      Handle(event);
      got = SDL_PollEvent(&event) != 0;
    }
    keys_.clear();
    taps_.Tick(NowMs(), keys_);
    Deliver(keys_, std::nullopt);
    if (redraw_) Present();
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: Closed(); break;
      case SDL_KEYDOWN: Press(event.key.keysym); break;
      case SDL_KEYUP: Release(event.key.keysym); break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE: Closed(); break;
          // Keys let go in another window would otherwise stay down here.
          case SDL_WINDOWEVENT_FOCUS_LOST: ReleaseAll(); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_EXPOSED: redraw_ = true; break;
          default: break;
        }
        break;
      default: break;
    }
  }

  void Closed() {
    if (close_signalled_) return;
    close_signalled_ = true;
    std::raise(SIGTERM);
  }

  void Press(const SDL_Keysym& key) {
    const uint8_t scan = window::PcScanCode(key.scancode);
    if (scan == 0) return;
    const window::HeldStates held = StatesOf(key.mod);
    if (window::IsBreak(key.scancode, held)) {
      keyboard().SignalBreak();
      return;
    }
    if (leaving_) return;
    const bool repeat = down_.test(scan);
    down_.set(scan);
    keys_.clear();
    taps_.Feed({repeat ? terminal::KeyEvent::Kind::kRepeat : terminal::KeyEvent::Kind::kPress, scan, 0, 0}, NowMs(),
               keys_);
    Deliver(keys_, window::BiosCharacter(key.scancode, held));
  }

  void Release(const SDL_Keysym& key) {
    const uint8_t scan = window::PcScanCode(key.scancode);
    if (scan == 0) return;
    down_.reset(scan);
    keys_.clear();
    taps_.Feed({terminal::KeyEvent::Kind::kRelease, scan, 0, 0}, NowMs(), keys_);
    Deliver(keys_, std::nullopt);
  }

  // Releases as they come due, and a press (the last of `keys`, if any) with what the BIOS types for it.
  void Deliver(const std::vector<terminal::KeyEvent>& keys, std::optional<uint8_t> character) {
    for (const terminal::KeyEvent& k : keys) {
      if (k.kind == terminal::KeyEvent::Kind::kRelease) {
        keyboard().Break(k.scan);
      } else if (character) {
        keyboard().Make(k.scan, *character);
        ++keys_delivered_;
      } else if (keyboard().HookInstalled()) {
        // The shift and lock keys reach a hook as any key does, but the BIOS types nothing for them.
        keyboard().Make(k.scan, 0);
      }
    }
  }

  void ReleaseAll() {
    for (size_t scan = 0; scan < down_.size(); ++scan) {
      if (down_.test(scan)) keyboard().Break(static_cast<uint8_t>(scan));
    }
    down_.reset();
  }

  // The blink phase by the time the window has been open, so that it runs on while the program waits for keys.
  raster::BlinkPhase Phase() const { return raster::PhaseOfFrame(pacer_.PeriodsSinceStart()); }

  int64_t NowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now()).count(); }

  // Draws the adapter's frame, unless it is the one already shown and the window needs nothing redrawn.
  void Present() {
    if (window_ == nullptr) return;
    shown_phase_ = Phase();
    raster::Image image = raster::DrawScreen(vga(), shown_phase_, &colours());
    if (!redraw_ && image.pixels == shown_.pixels && image.palette == shown_.palette && image.rgb == shown_.rgb) {
      return;
    }
    redraw_ = false;
    const scale::RowStretch stretch = Stretch(aspect_, vga().clocking.CharacterWidth());
    const window::Size size{image.width, window::FrameRows(image.height, stretch)};
    if (!Upload(image, size, stretch)) return;
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    window::Placement at = window::Place(size, {width, height});
    const int room = keep_room_ ? RoomBeside(at, width) : 0;
    // The screen and the room beside it centred together.
    const int gap = at.width / platform::kScreenColumns;
    if (room > 0) at.x = (width - (at.width + gap + room)) / 2;
    const SDL_Rect target{at.x, at.y, at.width, at.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    if (room > 0 && beside_ != nullptr) {
      const auto shown =
          static_cast<int>(std::min<int64_t>(room, int64_t{terminal::PixelWidth(*beside_)} * at.width / size.width));
      if (const std::optional<window::Size> made = UploadBeside(shown, at.height)) {
        const SDL_Rect beside{at.x + at.width + gap, at.y, made->width, made->height};
        SDL_RenderCopy(renderer_, beside_texture_, nullptr, &beside);
      }
    }
    SDL_RenderPresent(renderer_);
    shown_ = std::move(image);
  }

  bool Upload(const raster::Image& image, window::Size size, scale::RowStretch stretch) {
    if (texture_ == nullptr || texture_size_ != size) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
      texture_size_ = size;
      if (texture_ == nullptr) return false;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    window::ToArgb(image, stretch, static_cast<uint8_t*>(pixels), static_cast<size_t>(pitch));
    SDL_UnlockTexture(texture_);
    return true;
  }

  // The pixels across beside the screen placed at `at` that the preview may take, past the width of a cell
  // between: up to the screen's own width, and 0 where there is less than a quarter of it.
  static int RoomBeside(const window::Placement& at, int width) {
    const int room = width - at.width - at.width / platform::kScreenColumns;
    return room < at.width / terminal::kBesideQuarters ? 0 : std::min(room, at.width);
  }

  // The picture beside the screen on a texture of its own, drawn again only for another picture or size.
  std::optional<window::Size> UploadBeside(int width, int max_height) {
    if (beside_texture_ != nullptr && beside_size_.width == width && beside_max_height_ == max_height) {
      return beside_shown_;
    }
    const terminal::BesidePixels pixels = terminal::PixelsBeside(*beside_, vga().font.Glyphs(), width, max_height);
    beside_size_ = {width, 0};
    beside_max_height_ = max_height;
    beside_shown_ = std::nullopt;
    if (beside_texture_ != nullptr) SDL_DestroyTexture(beside_texture_);
    beside_texture_ = nullptr;
    if (pixels.width == 0 || pixels.height == 0) return std::nullopt;
    beside_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, pixels.width, pixels.height);
    if (beside_texture_ == nullptr) return std::nullopt;
    std::vector<uint32_t> argb(size_t(pixels.width) * size_t(pixels.height));
    for (size_t i = 0; i < argb.size(); ++i) {
      const uint8_t* p = pixels.rgb.data() + i * 3;
      argb[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    SDL_UpdateTexture(beside_texture_, nullptr, argb.data(), pixels.width * 4);
    beside_shown_ = window::Size{pixels.width, pixels.height};
    return beside_shown_;
  }

  void Close() {
    if (window_ == nullptr) return;
    // A destroyed window's requests fail once more as SDL closes its connection, by when SDL has put Xlib's
    // handler back, which would exit: the process is ending, and leaves them unsent.
    if (!window::WindowLost()) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      if (beside_texture_ != nullptr) SDL_DestroyTexture(beside_texture_);
      SDL_DestroyRenderer(renderer_);
      SDL_DestroyWindow(window_);
      SDL_Quit();
    }
    texture_ = nullptr;
    beside_texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  window::Size texture_size_;
  // The browser's preview: whether room is kept for it, the picture, and its texture with what it was made for.
  bool keep_room_ = false;
  std::shared_ptr<const picture::Picture> beside_;
  SDL_Texture* beside_texture_ = nullptr;
  window::Size beside_size_;
  int beside_max_height_ = 0;
  std::optional<window::Size> beside_shown_;
  bool aspect_;
  raster::Image shown_;
  std::bitset<128> down_;
  // A tap is kept down for two frames, as in the terminal, so that a program looking once a frame sees it.
  terminal::ShortPressKeeper taps_;
  std::vector<terminal::KeyEvent> keys_;
  SteadyClock clock_;
  FramePacer pacer_{clock_};
  raster::BlinkPhase shown_phase_;
  uint64_t keys_delivered_ = 0;
  bool redraw_ = true;
  bool leaving_ = false;
  bool close_signalled_ = false;
};

std::string SdlFailure(const char* what) { return std::string("veldrix: ") + what + ": " + SDL_GetError() + "\n"; }

}  // namespace

WindowDisplayResult OpenWindowDisplay(const WindowOptions& options) {
  // The program's own handlers turn SIGINT and SIGTERM into its ways out; SDL's would turn them into events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return {nullptr, SdlFailure("cannot open a window")};
  const window::Size image{kOpeningWidth, window::FrameRows(raster::kScreenHeight, Stretch(options.aspect, 9))};
  int factor = options.scale.value_or(0);
  if (factor == 0) {
    SDL_Rect desktop{};
    factor = SDL_GetDisplayUsableBounds(0, &desktop) == 0 ? window::OpeningFactor(image, {desktop.w, desktop.h}) : 1;
  }
  SDL_Window* window = SDL_CreateWindow("veldrix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, image.width * factor,
                                        image.height * factor, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    const std::string error = SdlFailure("cannot open a window");
    SDL_Quit();
    return {nullptr, error};
  }
  // Not synchronised with the desktop's refresh: the program keeps its own 70 frames a second.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    const std::string error = SdlFailure("cannot draw in the window");
    SDL_DestroyWindow(window);
    SDL_Quit();
    return {nullptr, error};
  }
  SDL_StopTextInput();  // keys come as keys; no input method in the way
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
    window::EndOnServerLoss();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
      window::EndOnWindowLoss(info.info.x11.window);
    }
  }
  window::CleanUpOnCrash();
  return {std::make_unique<WindowDisplay>(window, renderer, options.aspect), {}};
}

}  // namespace display

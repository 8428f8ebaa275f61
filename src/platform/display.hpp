#pragma once
// What shows the adapter to a person and brings their keys in. One interface, chosen at start-up: the
// headless display for tests, the terminal for users. The display also keeps time: it knows when a
// vertical retrace begins.
#include <cstdint>
#include <memory>
#include <string_view>

#include "picture/picture.hpp"

namespace platform {

class Vga;
class Keyboard;
class ColourPlane;

// Console happenings a display may want to mirror (a terminal keeps line-mode text in its own scrollback).
enum class ConsoleEvent : uint8_t {
  kLineBreak,      // the cursor is about to leave its row downward (line feed or wrap)
  kScreenCleared,  // the whole screen was cleared
  kScreenCopied,   // a whole screen was copied into text memory
  kModeSet,        // the adapter was reset to text mode
  kLineMode,       // back to line-by-line output below what was printed before (the exit screen)
  kBell,
};

class Display {
 public:
  virtual ~Display() = default;

  // Called once by the machine that owns the display.
  void Attach(Vga& vga, Keyboard& keyboard, const ColourPlane& colours) {
    vga_ = &vga;
    keyboard_ = &keyboard;
    colours_ = &colours;
    Attached();
  }

  // Returns at the start of the next vertical retrace, the frame shown.
  virtual void WaitRetrace() = 0;
  // Returns once the current retrace is over (at once when none is on).
  virtual void WaitRetraceEnd() {}
  virtual bool InRetrace() const { return false; }
  // Blocks until input has come in (delivered to the keyboard) or a signal arrived.
  virtual void WaitForInput() = 0;
  // Takes whatever input has arrived, without blocking.
  virtual void PollInput() {}
  virtual void Notice(ConsoleEvent) {}
  // The program's way out has begun: keys typed from now on are left for whoever reads the terminal next, bar
  // Ctrl-C, which still ends the program.
  virtual void LeaveKeysToShell() {}
  // The program is ending: restore what the display changed, then show `text`.
  virtual void Finish(std::string_view text) = 0;

  // A picture beside the 80x25 screen, for the browser's preview. While room is kept, the display lays the
  // screen out with room beside it where it has that room, and shows there the top rows of the picture given
  // (as many as fit, scaled where it draws pixels), or nothing with none. The screen itself is drawn as ever.
  virtual void KeepRoomBeside(bool /*keep*/) {}
  // Whether the room kept is there, at the display's size now: a picture given would be seen.
  virtual bool HasRoomBeside() const { return false; }
  virtual void ShowBeside(std::shared_ptr<const picture::Picture> /*picture*/) {}

  uint64_t FrameCount() const { return frames_; }

 protected:
  // The devices are there from now on.
  virtual void Attached() {}
  Vga& vga() { return *vga_; }
  const Vga& vga() const { return *vga_; }
  Keyboard& keyboard() { return *keyboard_; }
  // The colours beside the adapter's text memory, shown where it is in use.
  const ColourPlane& colours() const { return *colours_; }
  uint64_t frames_ = 0;

 private:
  Vga* vga_ = nullptr;
  Keyboard* keyboard_ = nullptr;
  const ColourPlane* colours_ = nullptr;
};

}  // namespace platform

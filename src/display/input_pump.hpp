#pragma once
// The terminal's keys into the PC keyboard: waits on standard input and on signals, decodes what arrives,
// infers releases where the terminal reports only presses, and reads the replies to the program's queries.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/output_thread.hpp"
#include "display/terminal_input.hpp"
#include "platform/keyboard.hpp"

namespace display::terminal {

class InputPump {
 public:
  explicit InputPump(platform::Keyboard& keyboard) : keyboard_(keyboard) {}

  // What the terminal said it speaks.
  struct Found {
    bool kitty_keyboard = false;
    bool kitty_graphics = false;
    bool reads_files = false;  // it read the file of the graphics query: it runs on this machine
    int cell_width = 0;        // pixels, 0 when it did not say
    int cell_height = 0;
    std::array<std::string, 16> colours;  // its 16 standard colours as it named them; empty where it did not
    bool sixel = false;                   // its device attributes list sixel graphics
    int colour_registers = 0;             // sixel's, 0 when it did not say
    int image_width = 0;                  // the largest sixel image it takes now, 0 when it did not say
    int image_height = 0;
  };
  // Asks the terminal (through `output`) whether it speaks the kitty keyboard protocol and, with `graphics`,
  // the kitty graphics protocol (directly, and from a file at `graphics_file` when one is given), its cell
  // size and sixel's colour registers and largest image, with `colours` its 16 standard colours, then for the
  // device attributes every terminal answers, and waits a moment for the answers: a terminal that speaks none
  // of them costs one round trip. Keys typed meanwhile are delivered once it is known how they come.
  Found Detect(OutputThread& output, bool graphics, const std::string& graphics_file, bool colours = false);

  struct Woken {
    bool signal = false;   // a signal is pending for the program
    bool suspend = false;  // Ctrl-Z was typed
  };
  // Waits up to timeout_ms (-1: until something happens) and delivers the keys that came; presses are dropped
  // while `drop_presses`. Time-outs of a lone Esc and of inferred holds are served on the way.
  Woken Read(int timeout_ms, bool drop_presses);

  // Standard input is left unread from now on; Read waits on signals only.
  void StopReading() { reading_ = false; }

  // Presses delivered so far.
  uint64_t KeysDelivered() const { return keys_delivered_; }

 private:
  void Handle(const std::vector<InputEvent>& events, int64_t now_ms, bool drop_presses, Woken& woken);
  void Take(const KeyEvent& key, int64_t now_ms, bool drop_presses);
  void Deliver(const KeyEvent& key, bool drop_presses);

  platform::Keyboard& keyboard_;
  InputDecoder decoder_;
  HoldTracker holds_;
  ShortPressKeeper short_presses_;
  std::vector<KeyEvent> held_;
  std::vector<KeyEvent> early_keys_;
  bool kitty_ = false;
  Found found_;
  bool querying_ = false;
  bool reading_ = true;
  uint64_t keys_delivered_ = 0;
};

}  // namespace display::terminal

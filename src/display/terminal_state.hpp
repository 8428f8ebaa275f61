#pragma once
// The terminal as the program found it, and what the program has changed since: raw mode, the alternate
// screen, the kitty keyboard flags. Every way out gives it back (a crash too, from its signal handler), and
// none of them waits on a terminal that has stopped taking output for longer than the deadline it is given.
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/output_thread.hpp"

namespace display::terminal {

// The bytes that undo what the program did to the terminal's screen and keyboard. They begin with a string
// terminator and a CAN, so that whatever escape sequence or control string was cut short before them ends
// there instead of swallowing them. Built without allocating, for the crash handler.
inline constexpr size_t kColoursBackBytes = 600;  // an OSC 4 giving back 16 colours of their longest names
struct RestoreBytes {
  std::array<char, 160 + kColoursBackBytes> bytes{};
  size_t size = 0;
  std::string_view View() const { return {bytes.data(), size}; }
};
// alt_screen: the alternate screen is shown; kitty_keyboard: the keyboard flags are pushed on every screen the
// program has shown (the main screen, and the alternate one while it is shown). new_line: end on a fresh line.
// first_image_id: the program's kitty graphics images (ids first_image_id to first_image_id + kImageIds - 1),
// shown on the alternate screen, are deleted before it is left; 0 when it sent none. sixel: sixel images may be
// on the alternate screen, erased with it before it is left. colours_back: what gives the terminal back the
// colours it had before the alternate screen set the text palette, at most kColoursBackBytes.
RestoreBytes MakeRestoreBytes(bool alt_screen, bool kitty_keyboard, bool new_line, uint32_t first_image_id = 0,
                              bool sixel = false, std::string_view colours_back = {});

// The OSC 4 that sets the terminal's colours of the numbers `answered` names (as it named them) to the text
// palette's, and the one that gives them back as it named them; both empty where it named none.
struct TextPalette {
  std::string set;
  std::string back;
};
TextPalette MakeTextPalette(const std::array<std::string, 16>& answered);

// Reads off `fd` the key reports in the kitty keyboard protocol's own encoding that are pending or come within
// `wait_ms`, and stops at the first byte that is not part of one. Async-signal-safe.
void ReadOffKeyReports(int fd, int wait_ms);

// One per process: it owns the handlers of the crash, resize, stop and continue signals.
class TerminalState {
 public:
  // Enters raw mode; `found` is what to give back.
  explicit TerminalState(const termios& found);
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;

  // Switch screens through `output`. In the kitty keyboard protocol each screen keeps its own stack of flags,
  // so they are pushed on the alternate screen once it is shown and popped before it is left.
  void EnterAltScreen(OutputThread& output);
  void LeaveAltScreen(OutputThread& output);
  // Keys come through the kitty keyboard protocol from now on: its flags pushed on the screen shown.
  void UseKittyKeyboard(OutputThread& output);
  // Images with these ids may be shown on the alternate screen from now on.
  void UseGraphics(uint32_t first_image_id);
  // The alternate screen shows the terminal's 16 colours as the text palette's from now on, where it named them
  // (the replies to the colour query), and every way off it gives them back as named.
  void UseTextPalette(const std::array<std::string, 16>& answered);
  // Sixel images may be shown on the alternate screen from now on.
  void UseSixel();

  // Raw mode again, on a terminal that someone else may have set meanwhile.
  void EnterRawMode();

  // From now on the program reads no keys: the terminal sends plain bytes (no kitty flags) that wait for the
  // shell, and Ctrl-C is left to the terminal, which signals the program; nothing typed is discarded.
  void LeaveKeysToShell(OutputThread& output);

  // Gives the terminal back, then writes `after` as ordinary output, within about two seconds whatever the
  // terminal does: what `output` holds is written unless the terminal stops taking it, and is then discarded
  // with the thread abandoned, since it would never be taken.
  void GiveBack(OutputThread& output, std::string_view after);

  // Gives the terminal back and stops the program as the shell asked. Once continued, raw mode again, and
  // the terminal as the shell has it now is the one to give back.
  void Suspend(OutputThread& output);
  // After Suspend: the screen and keyboard flags the program had, through an output thread not abandoned.
  void Resume(OutputThread& output);

  bool Raw() const;

  // What the signals asked for since the last look.
  static bool TakeResized();
  static bool TakeStopRequested();
  static bool TakeContinued();

 private:
  bool resume_alt_screen_ = false;
  bool resume_kitty_ = false;
  std::string palette_set_;
};

}  // namespace display::terminal

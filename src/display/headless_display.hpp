#pragma once
// A display with no screen: keys come from a script of make and break events, each at a frame number, and a
// retrace wait returns at once, only counting the frame. Tests read the adapter directly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.hpp"
#include "platform/keyboard.hpp"

namespace display {

// Thrown when the program waits for a key the script does not have: a test that forgot its Esc ends here
// instead of hanging.
struct HeadlessScriptEnded {};

class HeadlessDisplay : public platform::Display {
 public:
  struct Event {
    enum class Kind : uint8_t { kMake, kBreak, kCtrlBreak, kSignal };
    uint64_t frame = 0;
    Kind kind = Kind::kMake;
    uint8_t scan = 0;
    uint8_t character = 0;
    int signal = 0;
  };

  // Events happen in frame order; events of one frame in the order scheduled.
  void Schedule(const Event& event);

  // Conveniences, each placed after the last scheduled event.
  void Press(platform::KeyPair key, uint64_t hold_frames = 1);  // make, then break `hold_frames` later
  void PressChar(uint8_t character) { Press({character, 0}); }
  void PressScan(uint8_t scan_code) { Press({0, scan_code}); }
  void Type(std::string_view text);  // each byte as a key of its own
  void CtrlBreak();
  void RaiseSignal(int signal_number);
  uint64_t LastScheduledFrame() const { return last_frame_; }

  void WaitRetrace() override;
  void WaitForInput() override;
  void Notice(platform::ConsoleEvent event) override { notices.push_back(event); }
  void Finish(std::string_view text) override;

  bool finished = false;
  std::string finished_text;
  std::vector<platform::ConsoleEvent> notices;

 private:
  void Deliver();

  std::vector<Event> script_;
  size_t next_ = 0;
  uint64_t last_frame_ = 0;
};

}  // namespace display

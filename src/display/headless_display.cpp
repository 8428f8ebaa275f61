/*
 * Plays a script of key and signal events against a frame counter instead of a real screen.
 * Scheduling keeps the script sorted by frame, and both waits advance the counter and then deliver
 * whatever has come due. Events before next_ are already delivered and stay in the vector.
 */
#include "display/headless_display.hpp"

#include <algorithm>
#include <csignal>

namespace display {

void HeadlessDisplay::Schedule(const Event& event) {
  // The search starts at next_, so an event for a frame already past still lands among the
  // undelivered ones and goes out at the next wait.
  const auto at = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_), script_.end(), event.frame,
                                   [](uint64_t f, const Event& e) { return f < e.frame; });
  script_.insert(at, event);
  last_frame_ = std::max(last_frame_, event.frame);
}

void HeadlessDisplay::Press(platform::KeyPair key, uint64_t hold_frames) {
  // With the last event at frame 4 and a hold of 1, the make falls on 5, the break on 6 and the
  // next press on 7.
  const uint64_t at = std::max(last_frame_, frames_) + 1;
  Schedule({at, Event::Kind::kMake, key.scan, key.character, 0});
  Schedule({at + hold_frames, Event::Kind::kBreak, key.scan, 0, 0});
}

void HeadlessDisplay::Type(std::string_view text) {
  for (const char c : text) PressChar(static_cast<uint8_t>(c));
}

void HeadlessDisplay::CtrlBreak() { Schedule({std::max(last_frame_, frames_) + 1, Event::Kind::kCtrlBreak, 0, 0, 0}); }

void HeadlessDisplay::RaiseSignal(int signal_number) {
  Schedule({std::max(last_frame_, frames_) + 1, Event::Kind::kSignal, 0, 0, signal_number});
}

void HeadlessDisplay::Deliver() {
  while (next_ < script_.size() && script_[next_].frame <= frames_) {
    // Copied and stepped past first, so the entry is used up before its effects run.
    const Event e = script_[next_++];
    switch (e.kind) {
      case Event::Kind::kMake: keyboard().Make(e.scan, e.character); break;
      case Event::Kind::kBreak: keyboard().Break(e.scan); break;
      case Event::Kind::kCtrlBreak: keyboard().SignalBreak(); break;
      case Event::Kind::kSignal: std::raise(e.signal); break;
    }
  }
}

void HeadlessDisplay::WaitRetrace() {
  ++frames_;
  Deliver();
}

void HeadlessDisplay::WaitForInput() {
  if (next_ >= script_.size()) throw HeadlessScriptEnded{};
  // Time passes while the program waits: jump to the next event.
  frames_ = std::max(frames_, script_[next_].frame);
  Deliver();
}

void HeadlessDisplay::Finish(std::string_view text) {
  finished = true;
  finished_text = text;
}

}  // namespace display

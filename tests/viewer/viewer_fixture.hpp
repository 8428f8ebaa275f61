#pragma once
// A headless machine ready to view: the view buffer allocated, the viewer on, a scratch directory for the
// screen stash, a temporary current directory for the pictures, and a display that lets a test look at
// every frame while it is shown.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/headless_display.hpp"
#include "platform/keyboard.hpp"
#include "platform/scratch_dir.hpp"
#include "support/headless_machine.hpp"
#include "support/temp_dir.hpp"
#include "viewer/viewer.hpp"
#include "xms/xms.hpp"

namespace viewer_test {

// Calls `on_frame` at every retrace, with the picture of that frame in text memory, and ends a script that
// forgot its Esc instead of scrolling for ever.
class FrameWatcher : public display::HeadlessDisplay {
 public:
  void WaitRetrace() override {
    if (on_frame) on_frame(FrameCount() + 1);
    HeadlessDisplay::WaitRetrace();
    if (FrameCount() > frame_limit) throw display::HeadlessScriptEnded{};
  }

  std::function<void(uint64_t frame)> on_frame;
  uint64_t frame_limit = 20000;
};

class ViewerMachine : public test_support::HeadlessMachine {
 protected:
  ViewerMachine() {
    auto watcher = std::make_unique<FrameWatcher>();
    watcher_ = watcher.get();
    Install(std::move(watcher), platform::XmsDriver::kDefaultFreeKb);
    scratch.Create();
    view.handle = xms::XmsAlloc(xms::kViewBufferKb);
    std::filesystem::current_path(pictures.path());
  }

  FrameWatcher& watcher() { return *watcher_; }

  const std::vector<uint8_t>& Block() { return *machine().xms.Block(view.handle); }
  // The cell (character, attribute) at a picture position, rows and columns from 1.
  std::pair<uint8_t, uint8_t> CellAt(int64_t row, int64_t column, int64_t columns = 80) {
    const size_t at = size_t(((row - 1) * columns + (column - 1)) * 2 + 1);
    return {Block()[at], Block()[at + 1]};
  }
  // The characters of a picture row from `first` to `last`, a zero byte (never written) shown as '.'.
  std::string PictureText(int64_t row, int64_t first, int64_t last, int64_t columns = 80) {
    std::string text;
    for (int64_t c = first; c <= last; ++c) {
      const uint8_t ch = CellAt(row, c, columns).first;
      text.push_back(ch == 0 ? '.' : static_cast<char>(ch));
    }
    return text;
  }

  // A key held from `frame` for `hold` frames.
  void HoldKey(uint8_t scan, uint64_t frame, uint64_t hold, uint8_t character = 0) {
    using Kind = display::HeadlessDisplay::Event::Kind;
    watcher().Schedule({frame, Kind::kMake, scan, character, 0});
    watcher().Schedule({frame + hold, Kind::kBreak, scan, 0, 0});
  }

  void WriteFile(std::string_view name, std::string_view bytes) { test_support::WriteFile(pictures / name, bytes); }
  // The named file shown through this machine's view buffer.
  std::string ViewFile(const std::string& name, bool honour_sauce = false) {
    return viewer::ViewFile(name, view, scratch, {.honour_sauce = honour_sauce});
  }

  test_support::CwdGuard cwd;
  test_support::TempDir pictures;
  xms::ViewBuffer view{true, 0};
  platform::scratch_dir::ScratchDir scratch;

 private:
  FrameWatcher* watcher_ = nullptr;
};

}  // namespace viewer_test

// WritePipe on any message from any cursor position and attribute, its control bytes obeyed or shown: the
// cursor stays on the 80x25 screen, nothing is written into text memory past it, and every cell it draws holds
// a byte of the message (a scroll brings in blanks). The first byte picks the mode, the next two the cursor
// and the fourth the attribute; the rest is the message.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/pipe_writer.hpp"
#include "console/text_console.hpp"
#include "fuzz_support.hpp"
#include "platform/machine.hpp"

namespace {

constexpr uint8_t kUntouched = 0xEE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzz_support::EnsureMachine();
  const auto controls = (data[0] & 1) ? pipe_writer::Controls::kShown : pipe_writer::Controls::kObeyed;
  const std::string_view message(reinterpret_cast<const char*>(data + 4), size - 4);

  const auto memory = platform::TheMachine().vga.TextMemory();
  std::fill(memory.begin(), memory.end(), kUntouched);
  text_console::SetCursor(1 + data[1] % platform::kScreenColumns, 1 + data[2] % platform::kScreenRows);
  text_console::SetCurrentAttribute(data[3]);
  pipe_writer::WritePipe(message, controls);

  const int column = text_console::CursorColumn();
  const int row = text_console::CursorRow();
  if (column < 1 || column > platform::kScreenColumns || row < 1 || row > platform::kScreenRows) std::abort();
  if (std::any_of(memory.begin() + platform::kScreenBytes, memory.end(), [](uint8_t b) { return b != kUntouched; })) {
    std::abort();
  }
  bool drawn[256] = {};
  for (const char c : message) drawn[static_cast<uint8_t>(c)] = true;
  drawn[static_cast<uint8_t>(' ')] = true;
  drawn[kUntouched] = true;
  for (size_t at = 0; at < platform::kScreenBytes; at += 2) {
    if (!drawn[memory[at]]) std::abort();
  }
  return 0;
}

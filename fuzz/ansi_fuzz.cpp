// The ANSI interpreter must give the same picture however its input is split, keep the cursor on its
// canvas and write nothing below the canvas. The first byte picks the canvas's width, the second its height
// and the piece size; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/display/headless_display.hpp"
#include "platform/machine.hpp"
#include "viewer/ansi.hpp"
#include "xms/xms.hpp"

namespace {

constexpr uint32_t kGuardBytes = 4096;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  platform::InstallMachine(std::make_unique<platform::Machine>(std::make_unique<platform::HeadlessDisplay>(),
                                                               platform::XmsDriver::kDefaultFreeKb));
  xms::XmsInit();
  xms::SetViewBufferHandle(xms::XmsAlloc(xms::kViewBufferKb));
}

std::vector<uint8_t> Canvas(uint32_t bytes) {
  std::vector<uint8_t> out(bytes);
  xms::XmsLoad(xms::ViewBufferHandle(), 0, bytes, out.data());
  return out;
}

void Clear(uint32_t bytes) {
  const std::vector<uint8_t> zeros(bytes);
  xms::XmsStore(xms::ViewBufferHandle(), 0, bytes, zeros.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SetUpOnce();
  const auto columns = static_cast<uint16_t>(1 + data[0] % 200);
  const int32_t max_rows = 1 + (data[1] & 0x3F);
  const size_t piece = 1 + (data[1] >> 6) * 5;
  const std::span<const uint8_t> input(data + 2, size - 2);
  // Byte 0, the canvas's cells, and a guard below them.
  const uint32_t used = uint32_t(columns) * uint32_t(max_rows) * 2 + 1;
  const uint32_t checked = used + 1 + kGuardBytes;

  Clear(checked);
  const int32_t whole_rows = ansi::InterpretAnsi(input, columns, max_rows);
  const std::vector<uint8_t> whole = Canvas(checked);

  Clear(checked);
  ansi::AnsiState state;
  ansi::StartAnsi(state, columns, max_rows);
  for (size_t at = 0; at < input.size(); at += piece) {
    if (!ansi::FeedAnsi(state, input.subspan(at, std::min(piece, input.size() - at)))) break;
  }
  const int32_t split_rows = ansi::FinishAnsi(state);

  if (split_rows != whole_rows || Canvas(checked) != whole) std::abort();
  if (whole_rows < 0 || whole_rows > max_rows) std::abort();
  if (state.row < 1 || state.row > max_rows || state.column < 1 || state.column > columns) std::abort();
  if (whole[0] != 0 || std::any_of(whole.begin() + used, whole.end(), [](uint8_t b) { return b != 0; })) std::abort();
  return 0;
}

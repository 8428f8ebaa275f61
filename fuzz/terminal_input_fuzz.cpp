// The key decoder must not depend on how reads split the input, and the hold tracker and the short-press
// keeper must end every hold they start. The first byte's low four bits say how many bytes after it give
// the sizes of successive reads (modulo 16, 0 an empty read; they repeat to the end); the rest is terminal
// input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "display/terminal_input.hpp"

namespace {

using display::terminal::HoldTracker;
using display::terminal::InputDecoder;
using display::terminal::InputEvent;
using display::terminal::KeyEvent;
using display::terminal::ShortPressKeeper;

std::vector<InputEvent> Decode(std::string_view bytes, std::span<const uint8_t> read_sizes) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  size_t pos = 0;
  for (bool moved = !read_sizes.empty(); moved && pos < bytes.size();) {
    moved = false;
    for (const uint8_t size : read_sizes) {
      const size_t n = size % 16;
      decoder.Feed(bytes.substr(pos, n), 0, out);
      pos = std::min(pos + n, bytes.size());
      moved = moved || n > 0;
    }
  }
  decoder.Feed(bytes.substr(pos), 0, out);  // the rest in one read: all of it without sizes, else maybe none
  decoder.Tick(display::terminal::kEscTimeoutMs, out);
  return out;
}

void CheckHolds(const std::vector<InputEvent>& events) {
  HoldTracker hold;
  std::vector<KeyEvent> keys;
  int64_t now_ms = 0;
  size_t presses = 0;
  for (const InputEvent& event : events) {
    if (event.type != InputEvent::Type::kKey || event.key.kind != KeyEvent::Kind::kPress) continue;
    now_ms += event.key.character % 160;
    hold.Feed(event.key, now_ms, keys);
    ++presses;
  }
  hold.Tick(now_ms + 1000000, keys);
  size_t starts = 0;
  size_t releases = 0;
  for (const KeyEvent& key : keys) {
    starts += key.kind == KeyEvent::Kind::kPress;
    releases += key.kind == KeyEvent::Kind::kRelease;
  }
  if (keys.size() - releases != presses || starts != releases || hold.NextDeadlineMs()) std::abort();
}

// As the kitty protocol's events come, releases included, some sooner than the shortest press.
void CheckShortPresses(const std::vector<InputEvent>& events) {
  ShortPressKeeper keeper;
  std::vector<KeyEvent> keys;
  int64_t now_ms = 0;
  size_t fed = 0;
  for (const InputEvent& event : events) {
    if (event.type != InputEvent::Type::kKey) continue;
    now_ms += event.key.scan % 40;
    keeper.Feed(event.key, now_ms, keys);
    ++fed;
  }
  keeper.Tick(now_ms + display::terminal::kShortestPressMs, keys);
  if (keeper.NextDeadlineMs() || keys.size() > fed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] & 0x0F, size - 1);
  const std::span<const uint8_t> read_sizes(data + 1, count);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

  const std::vector<InputEvent> whole = Decode(bytes, {});
  const uint8_t one[] = {1};
  if (Decode(bytes, one) != whole) std::abort();
  if (!read_sizes.empty() && Decode(bytes, read_sizes) != whole) std::abort();
  CheckHolds(whole);
  CheckShortPresses(whole);
  return 0;
}

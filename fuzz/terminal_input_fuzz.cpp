// The key decoder must not depend on how reads split the input, and the hold tracker must end every hold it
// starts. The first byte picks a read size (its lowest bit is spare); the rest is terminal input.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/display/terminal_input.hpp"

namespace {

using platform::terminal::HoldTracker;
using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;
using platform::terminal::KeyEvent;

std::vector<InputEvent> Decode(std::string_view bytes, size_t read_size) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  for (size_t pos = 0; pos < bytes.size(); pos += read_size) decoder.Feed(bytes.substr(pos, read_size), 0, out);
  decoder.Tick(platform::terminal::kEscTimeoutMs, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t read_size = 1 + (data[0] >> 1) % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::vector<InputEvent> whole = Decode(bytes, bytes.size() + 1);
  if (Decode(bytes, 1) != whole || Decode(bytes, read_size) != whole) std::abort();

  HoldTracker hold;
  std::vector<KeyEvent> keys;
  int64_t now_ms = 0;
  size_t presses = 0;
  for (const InputEvent& event : whole) {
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
  return 0;
}

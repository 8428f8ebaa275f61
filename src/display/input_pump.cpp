#include "display/input_pump.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>

#include "display/kitty_graphics.hpp"
#include "display/sixel_graphics.hpp"
#include "platform/signals.hpp"

namespace display::terminal {
namespace {

// Only the longest wait: the device attributes reply, which every terminal gives, ends it. A terminal over a
// slow link, or one busy drawing on a loaded machine, can take some hundreds of milliseconds, and a reply that
// came too late would cost the whole run its keyboard protocol and its pixels.
constexpr auto kQueryTimeout = std::chrono::milliseconds(1000);

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Asks for the kitty keyboard flags, then for the device attributes that every terminal answers: a flags
// reply before the attributes reply means the protocol is there. The graphics queries work the same way.
InputPump::Found InputPump::Detect(OutputThread& output, bool graphics, const std::string& graphics_file,
                                   bool colours) {
  std::string queries = "\x1b[?u";
  if (graphics) {
    queries += kitty::Query(kitty::kQueryId);
    if (!graphics_file.empty()) queries += kitty::FileQuery(kitty::kFileQueryId, graphics_file);
    queries += "\x1b[16t";
    queries += sixel::kQueries;
  }
  if (colours) {
    queries += "\x1b]4";
    for (int i = 0; i < 16; ++i) queries += ";" + std::to_string(i) + ";?";
    queries += "\x1b\\";
  }
  output.Text(queries + "\x1b[c");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kQueryTimeout;
  querying_ = true;
  while (querying_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    Read(static_cast<int>(left.count()), false);
  }
  querying_ = false;
  std::vector<KeyEvent> early;
  early.swap(early_keys_);
  const int64_t now = NowMs();
  for (const KeyEvent& key : early) Take(key, now, false);
  found_.kitty_keyboard = kitty_;
  return found_;
}

InputPump::Woken InputPump::Read(int timeout_ms, bool drop_presses) {
  int64_t now = NowMs();
  std::optional<int64_t> deadline = decoder_.NextDeadlineMs();
  for (const auto next : {holds_.NextDeadlineMs(), short_presses_.NextDeadlineMs()}) {
    if (next && (!deadline || *next < *deadline)) deadline = next;
  }
  int wait = timeout_ms;
  if (deadline) {
    const int until = static_cast<int>(std::max<int64_t>(0, *deadline - now));
    wait = wait < 0 ? until : std::min(wait, until);
  }
  // poll() passes over a negative descriptor.
  pollfd fds[2] = {{reading_ ? STDIN_FILENO : -1, POLLIN, 0}, {platform::signals::WakeFd(), POLLIN, 0}};
  const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, wait);
  now = NowMs();
  Woken woken;
  std::vector<InputEvent> events;
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
    platform::signals::DrainWake();
    woken.signal = platform::signals::Pending();
  }
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), now, events);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal went away: the hang-up signal, or this, ends the program.
      std::raise(SIGHUP);
      woken.signal = true;
    }
  } else if (ready < 0 && errno == EINTR) {
    woken.signal = platform::signals::Pending();
  }
  decoder_.Tick(now, events);
  Handle(events, now, drop_presses, woken);
  held_.clear();
  if (kitty_) {
    short_presses_.Tick(now, held_);
  } else {
    holds_.Tick(now, held_);
  }
  for (const KeyEvent& k : held_) Deliver(k, drop_presses);
  return woken;
}

void InputPump::Handle(const std::vector<InputEvent>& events, int64_t now_ms, bool drop_presses, Woken& woken) {
  for (const InputEvent& e : events) {
    switch (e.type) {
      case InputEvent::Type::kKey:
        if (querying_) {
          early_keys_.push_back(e.key);
        } else {
          Take(e.key, now_ms, drop_presses);
        }
        break;
      case InputEvent::Type::kCtrlBreak: keyboard_.SignalBreak(); break;
      case InputEvent::Type::kSuspend: woken.suspend = true; break;
      case InputEvent::Type::kKittyKeyboardReply:
        if (querying_) kitty_ = true;
        break;
      case InputEvent::Type::kDeviceAttributesReply:
        if (querying_) found_.sixel = e.ok;
        querying_ = false;
        break;
      case InputEvent::Type::kGraphicsAttributesReply:
        if (querying_ && e.ok && e.id == sixel::kRegistersItem) found_.colour_registers = static_cast<int>(e.width);
        if (querying_ && e.ok && e.id == sixel::kGeometryItem) {
          found_.image_width = static_cast<int>(e.width);
          found_.image_height = static_cast<int>(e.height);
        }
        break;
      case InputEvent::Type::kGraphicsReply:
        if (querying_ && e.id == kitty::kQueryId) found_.kitty_graphics = e.ok;
        if (querying_ && e.id == kitty::kFileQueryId) found_.reads_files = e.ok;
        break;
      case InputEvent::Type::kColourReply:
        if (querying_ && e.id < found_.colours.size()) found_.colours[e.id] = e.text;
        break;
      case InputEvent::Type::kCellSizeReply:
        if (querying_) {
          found_.cell_width = static_cast<int>(e.width);
          found_.cell_height = static_cast<int>(e.height);
        }
        break;
    }
  }
}

// The kitty protocol reports releases, though a tap's release may come with its press; elsewhere they are
// inferred.
void InputPump::Take(const KeyEvent& key, int64_t now_ms, bool drop_presses) {
  held_.clear();
  if (kitty_) {
    short_presses_.Feed(key, now_ms, held_);
  } else {
    holds_.Feed(key, now_ms, held_);
  }
  for (const KeyEvent& k : held_) Deliver(k, drop_presses);
}

void InputPump::Deliver(const KeyEvent& key, bool drop_presses) {
  if (key.kind == KeyEvent::Kind::kRelease) {
    keyboard_.Break(key.scan);
  } else if (!drop_presses) {
    keyboard_.Make(key.scan, key.character);
    ++keys_delivered_;
  }
}

}  // namespace display::terminal

#include "platform/signals.hpp"

#include <atomic>
#include <csignal>

namespace platform::signals {
namespace {

std::atomic<int> pending{0};

extern "C" void OnSignal(int signal_number) { pending.store(signal_number); }

}  // namespace

void Install() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns so the flag is seen
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

int TakePending() { return pending.exchange(0); }

bool Pending() { return pending.load(std::memory_order_relaxed) != 0; }

}  // namespace platform::signals

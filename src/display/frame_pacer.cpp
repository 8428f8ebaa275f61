/*
 * Paces frames against a moving deadline, next_, which Begin advances and WaitMs and InRetrace
 * measure from; period counts run from the fixed start_, so Begin never shifts them.
 */
#include "display/frame_pacer.hpp"

namespace display {

std::chrono::nanoseconds SteadyClock::Now() const { return std::chrono::steady_clock::now().time_since_epoch(); }

FramePacer::FramePacer(const Clock& clock) : clock_(clock), start_(clock.Now()), next_(start_ + kFramePeriod) {}

std::optional<int> FramePacer::WaitMs() const {
  const std::chrono::nanoseconds now = clock_.Now();
  if (now >= next_) return std::nullopt;
  // Truncating and adding one never wakes early: 14,285,714 ns left gives 15, exactly 2 ms gives
  // 3.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next_ - now).count()) + 1;
}

void FramePacer::Begin() {
  const std::chrono::nanoseconds now = clock_.Now();
  // Stepping from the old deadline, not from now, keeps small delays from adding up.
  next_ = next_ + kFramePeriod < now ? now + kFramePeriod : next_ + kFramePeriod;
}

// The current retrace began one period before next_.
bool FramePacer::InRetrace() const { return clock_.Now() + kFramePeriod - next_ < kFramePeriod / 10; }

uint64_t FramePacer::PeriodsSinceStart() const { return static_cast<uint64_t>((clock_.Now() - start_) / kFramePeriod); }

int FramePacer::MsUntilPeriod(uint64_t period) const {
  const std::chrono::nanoseconds left = start_ + kFramePeriod * period - clock_.Now();
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace display

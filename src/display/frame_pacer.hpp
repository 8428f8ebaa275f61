#pragma once
// The displays' time: 70 frames a second, as the adapter's text mode refreshes, and the vertical retrace at the
// start of each. The clock is handed in, so that the pacing can be driven without waiting for it.
#include <chrono>
#include <cstdint>
#include <optional>

namespace display {

class Clock {
 public:
  virtual ~Clock() = default;
  // Time from a fixed start; it never goes back.
  virtual std::chrono::nanoseconds Now() const = 0;
};

// The host's monotonic clock, which the running program keeps time by.
class SteadyClock : public Clock {
 public:
  std::chrono::nanoseconds Now() const override;
};

class FramePacer {
 public:
  static constexpr int kFramesPerSecond = 70;
  static constexpr std::chrono::nanoseconds kFramePeriod{1'000'000'000 / kFramesPerSecond};

  // The first retrace comes one period after the pacer starts.
  explicit FramePacer(const Clock& clock);

  // Milliseconds to wait for the next retrace, rounded so that a wait that long reaches it; none once it is due.
  std::optional<int> WaitMs() const;
  bool Due() const { return !WaitMs(); }
  // The retrace that was due has begun. A program that fell behind starts afresh one period from now instead of
  // hurrying through the frames it missed.
  void Begin();
  // Whether the retrace begun last is still on: the first tenth of its frame.
  bool InRetrace() const;
  // Whole periods since the pacer started, whether or not the program waited for them.
  uint64_t PeriodsSinceStart() const;
  // Milliseconds until period `period` since the start begins, rounded up; 0 once it has.
  int MsUntilPeriod(uint64_t period) const;

 private:
  const Clock& clock_;
  std::chrono::nanoseconds start_;
  std::chrono::nanoseconds next_;
};

}  // namespace display

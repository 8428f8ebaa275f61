#include "display/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace display {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds kPeriod = FramePacer::kFramePeriod;

// A clock that moves only when the test moves it, from a start far from zero.
class FakeClock : public Clock {
 public:
  nanoseconds Now() const override { return now; }
  nanoseconds now = std::chrono::hours(30);
};

// Waits as a display does, each wait exactly as long as asked, and begins the retrace.
void WaitRetrace(FakeClock& clock, FramePacer& pacer) {
  while (const std::optional<int> wait_ms = pacer.WaitMs()) clock.now += milliseconds(*wait_ms);
  pacer.Begin();
}

TEST(FramePacer, RetracesComeSeventyTimesASecondWithoutDrifting) {
  FakeClock clock;
  const nanoseconds start = clock.now;
  FramePacer pacer(clock);
  EXPECT_EQ(pacer.WaitMs(), 15);  // 14.29 ms, rounded up so that the wait reaches it
  clock.now += kPeriod - nanoseconds(1);
  EXPECT_EQ(pacer.WaitMs(), 1);
  clock.now += nanoseconds(1);
  EXPECT_TRUE(pacer.Due());

  // Each wait overshoots by up to a millisecond; the retraces stay on the grid all the same.
  for (int frame = 1; frame <= 700; ++frame) WaitRetrace(clock, pacer);
  EXPECT_GE(clock.now - start, 700 * kPeriod);
  EXPECT_LT(clock.now - start, 700 * kPeriod + milliseconds(1));
  EXPECT_EQ(pacer.PeriodsSinceStart(), 700u);
}

TEST(FramePacer, AProgramThatFellBehindStartsAfreshInsteadOfHurrying) {
  struct Case {
    nanoseconds late;      // past the retrace when the program comes to wait for it
    nanoseconds next_due;  // how long after that the following retrace comes
  } cases[] = {
      {nanoseconds(0), kPeriod},
      {kPeriod / 2, kPeriod / 2},           // late within the frame: the next retrace keeps its time
      {kPeriod, nanoseconds(0)},            // one whole period late: the missed retrace is due at once
      {kPeriod + nanoseconds(1), kPeriod},  // later still: one period from now, not at once
      {5 * kPeriod + milliseconds(3), kPeriod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.late.count()) + " ns late");
    FakeClock clock;
    FramePacer pacer(clock);
    clock.now += kPeriod + c.late;
    ASSERT_TRUE(pacer.Due());
    pacer.Begin();
    if (c.next_due > nanoseconds(0)) {
      clock.now += c.next_due - nanoseconds(1);
      EXPECT_FALSE(pacer.Due());
      clock.now += nanoseconds(1);
    }
    EXPECT_TRUE(pacer.Due());
  }
}

TEST(FramePacer, TheRetraceLastsTheFirstTenthOfItsFrame) {
  FakeClock clock;
  FramePacer pacer(clock);
  // Counted from when the retrace was due, however late after it the program saw it.
  const nanoseconds began = clock.now + kPeriod;
  clock.now = began + kPeriod / 20;
  pacer.Begin();
  EXPECT_TRUE(pacer.InRetrace());
  clock.now = began + kPeriod / 10 - nanoseconds(1);
  EXPECT_TRUE(pacer.InRetrace());
  clock.now = began + kPeriod / 10;
  EXPECT_FALSE(pacer.InRetrace());
  clock.now = began + kPeriod - nanoseconds(1);
  EXPECT_FALSE(pacer.InRetrace());

  // After a restart the retrace is counted from the moment the program came back.
  clock.now = began + 4 * kPeriod;
  pacer.Begin();
  clock.now += kPeriod / 20;
  EXPECT_TRUE(pacer.InRetrace());
  clock.now += kPeriod / 10;
  EXPECT_FALSE(pacer.InRetrace());
}

TEST(FramePacer, PeriodsRunOnWhileNoRetraceIsWaitedFor) {
  FakeClock clock;
  FramePacer pacer(clock);
  EXPECT_EQ(pacer.PeriodsSinceStart(), 0u);
  clock.now += kPeriod - nanoseconds(1);
  EXPECT_EQ(pacer.PeriodsSinceStart(), 0u);
  clock.now += nanoseconds(1);
  EXPECT_EQ(pacer.PeriodsSinceStart(), 1u);
  clock.now += 31 * kPeriod + kPeriod / 2;
  EXPECT_EQ(pacer.PeriodsSinceStart(), 32u);
  // Half a period into the 33rd: the 48th (where a blink phase turns) is 15.5 periods on, rounded up.
  EXPECT_EQ(pacer.MsUntilPeriod(48), int(std::chrono::ceil<milliseconds>(15 * kPeriod + kPeriod / 2).count()));
  EXPECT_EQ(pacer.MsUntilPeriod(32), 0);
}

}  // namespace
}  // namespace display

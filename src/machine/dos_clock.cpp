// DOS date and time (functions 2Ah and 2Ch) from the host's local time. In fast pace they
// follow machine time instead, counted from the wall-clock moment the run started, so that a
// run with the same input shows the same clock.
#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "machine/clock.h"
#include "machine/dos.h"

namespace machine {

namespace {

struct Moment {
  DosDate date;
  DosTime time;
};

// The whole second and the hundredths of a moment given in seconds since 1970.
struct SplitSeconds {
  std::time_t whole = 0;
  int hundredths = 0;
  bool operator==(const SplitSeconds&) const = default;
};

SplitSeconds Split(double seconds) {
  const double whole = std::floor(seconds);
  SplitSeconds split;
  split.whole = static_cast<std::time_t>(whole);
  split.hundredths = static_cast<int>((seconds - whole) * 100.0);
  if (split.hundredths > 99) split.hundredths = 99;
  return split;
}

Moment MomentOf(const SplitSeconds& split) {
  // The receive screens ask for the time on every pass of their loop: convert each second once.
  static std::time_t cachedSecond = -1;
  static std::tm fields{};
  if (split.whole != cachedSecond) {
    localtime_r(&split.whole, &fields);
    cachedSecond = split.whole;
  }
  Moment moment;
  moment.date.year = fields.tm_year + 1900;
  moment.date.month = fields.tm_mon + 1;
  moment.date.day = fields.tm_mday;
  moment.date.dayOfWeek = fields.tm_wday;  // 0 = Sunday, as DOS counts
  moment.time.hours = fields.tm_hour;
  moment.time.minutes = fields.tm_min;
  moment.time.seconds = fields.tm_sec;
  moment.time.hundredths = split.hundredths;
  return moment;
}

// Fast pace: the wall-clock seconds at machine time `counts`.
double FastSecondsAt(uint64_t counts) {
  return StartWallTime() + double(counts) / kTimerCountsPerSecond;
}

// In fast pace the moment changes only every hundredth of a second of machine time, while the
// receive loops ask for it on every poll (about 50 microseconds). The reading is kept with the
// machine times [from, until] that give the same second and hundredths: the split of
// FastSecondsAt() never goes back as machine time grows, so equal ends mean the same moment
// all through.
[[gnu::noinline]] void NewFastReading(uint64_t now) {
  fast_time::Reading& reading = fast_time::g_reading;
  const double seconds = FastSecondsAt(now);
  const SplitSeconds split = Split(seconds);
  const Moment moment = MomentOf(split);
  reading.from = now;
  reading.span = 0;
  reading.date = moment.date;
  reading.time = moment.time;
  // A few counts short of the next hundredth, clear of rounding; checked exactly.
  const double left = (split.hundredths + 1) / 100.0 - (seconds - double(split.whole));
  const double leftCounts = std::floor(left * kTimerCountsPerSecond) - 4;
  if (leftCounts >= 1 && leftCounts < 1e9) {
    const uint64_t probe = now + uint64_t(leftCounts);
    if (Split(FastSecondsAt(probe)) == split) reading.span = probe - now;
  }
}

// Only asked in fast pace; the clock forgets the reading when the pace or the start changes.
const fast_time::Reading& FastReading() {
  const uint64_t now = Now();
  if (!fast_time::g_reading.Holds(now)) NewFastReading(now);
  return fast_time::g_reading;
}

Moment RealMoment() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return MomentOf(Split(double(now.tv_sec) + double(now.tv_usec) / 1e6));
}

}  // namespace

DosDate DosGetDate() {
  if (CurrentPace() == Pace::Fast) return FastReading().date;
  return RealMoment().date;
}

DosTime DosReadTime() {
  if (CurrentPace() == Pace::Fast) return FastReading().time;
  return RealMoment().time;
}

}  // namespace machine

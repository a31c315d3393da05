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
// receive loops ask for it on every poll (about 50 microseconds). It is kept with the machine
// times [from, until] that give the same second and hundredths: the split of FastSecondsAt()
// never goes back as machine time grows, so equal ends mean the same moment all through.
struct FastMomentCache {
  bool valid = false;
  double start = 0;
  uint64_t from = 0, until = 0;
  Moment moment;
};

FastMomentCache g_fastMoment;

[[gnu::noinline]] const Moment& NewFastMoment(uint64_t now, double start) {
  FastMomentCache& cache = g_fastMoment;
  const double seconds = FastSecondsAt(now);
  const SplitSeconds split = Split(seconds);
  cache.valid = true;
  cache.start = start;
  cache.from = cache.until = now;
  cache.moment = MomentOf(split);
  // A few counts short of the next hundredth, clear of rounding; checked exactly.
  const double left = (split.hundredths + 1) / 100.0 - (seconds - double(split.whole));
  const double leftCounts = std::floor(left * kTimerCountsPerSecond) - 4;
  if (leftCounts >= 1 && leftCounts < 1e9) {
    const uint64_t probe = now + uint64_t(leftCounts);
    if (Split(FastSecondsAt(probe)) == split) cache.until = probe;
  }
  return cache.moment;
}

const Moment& FastMoment() {
  const FastMomentCache& cache = g_fastMoment;
  const uint64_t now = Now();
  const double start = StartWallTime();
  if (cache.valid && now <= cache.until && now >= cache.from && start == cache.start) {
    return cache.moment;
  }
  return NewFastMoment(now, start);
}

Moment CurrentMoment() {
  if (CurrentPace() == Pace::Fast) return FastMoment();
  timeval now{};
  gettimeofday(&now, nullptr);
  return MomentOf(Split(double(now.tv_sec) + double(now.tv_usec) / 1e6));
}

}  // namespace

DosDate DosGetDate() {
  if (CurrentPace() == Pace::Fast) return FastMoment().date;
  return CurrentMoment().date;
}

DosTime DosGetTime() {
  if (CurrentPace() == Pace::Fast) return FastMoment().time;
  return CurrentMoment().time;
}

}  // namespace machine

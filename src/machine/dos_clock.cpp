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

struct LocalMoment {
  std::tm fields{};
  int hundredths = 0;
};

LocalMoment CurrentMoment() {
  double seconds;
  if (CurrentPace() == Pace::Fast) {
    seconds = StartWallTime() + NowSeconds();
  } else {
    timeval now{};
    gettimeofday(&now, nullptr);
    seconds = double(now.tv_sec) + double(now.tv_usec) / 1e6;
  }
  LocalMoment moment;
  double whole = std::floor(seconds);
  std::time_t t = static_cast<std::time_t>(whole);
  // The receive screens ask for the time on every pass of their loop: convert each second once.
  static std::time_t cachedSecond = -1;
  static std::tm cachedFields{};
  if (t != cachedSecond) {
    localtime_r(&t, &cachedFields);
    cachedSecond = t;
  }
  moment.fields = cachedFields;
  moment.hundredths = static_cast<int>((seconds - whole) * 100.0);
  if (moment.hundredths > 99) moment.hundredths = 99;
  return moment;
}

}  // namespace

DosDate DosGetDate() {
  LocalMoment moment = CurrentMoment();
  DosDate date;
  date.year = moment.fields.tm_year + 1900;
  date.month = moment.fields.tm_mon + 1;
  date.day = moment.fields.tm_mday;
  date.dayOfWeek = moment.fields.tm_wday;  // 0 = Sunday, as DOS counts
  return date;
}

DosTime DosGetTime() {
  LocalMoment moment = CurrentMoment();
  DosTime time;
  time.hours = moment.fields.tm_hour;
  time.minutes = moment.fields.tm_min;
  time.seconds = moment.fields.tm_sec;
  time.hundredths = moment.hundredths;
  return time;
}

}  // namespace machine

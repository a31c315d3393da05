#include "machine/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "machine/dos.h"
#include "machine/host_interfaces.h"
#include "machine/signal_edges.h"

namespace machine {
namespace {

using clock_state::g_now;
using clock_state::g_pace;
using clock_state::g_startWallTime;
// Wall-clock reference for real pace: machine time g_wallBaseCounts at steady time g_wallBase.
std::chrono::steady_clock::time_point g_wallBase = std::chrono::steady_clock::now();
uint64_t g_wallBaseCounts = 0;
using clock_state::g_quietUntil;

// In real pace the foreground may run ahead of the wall clock by this much before it sleeps;
// keeps the number of sleeps low while a loop polls the keyboard.
constexpr double kRealPaceSlackSeconds = 0.004;

double WallCountsNow() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_wallBase).count();
  return double(g_wallBaseCounts) + elapsed * kTimerCountsPerSecond;
}

// Holds the clock back so that `target` does not overtake the wall clock or the live input.
[[gnu::noinline]] void WaitForRealTime(uint64_t target) {
  FrontEnd* frontEnd = CurrentFrontEnd();
  for (;;) {
    if (const int signal = PendingStopSignal()) throw ProgramStop{signal};
    const double ahead = (double(target) - WallCountsNow()) / kTimerCountsPerSecond;
    if (ahead <= kRealPaceSlackSeconds) break;
    if (frontEnd) {
      frontEnd->Sleep(ahead);
      frontEnd->Refresh(false);
    } else {
      struct timespec ts;
      ts.tv_sec = time_t(ahead);
      ts.tv_nsec = long((ahead - double(ts.tv_sec)) * 1e9);
      nanosleep(&ts, nullptr);
    }
  }
  EdgeSource* source = CurrentEdgeSource();
  while (source && source->AvailableUntil() < target) {
    if (const int signal = PendingStopSignal()) throw ProgramStop{signal};
    source->WaitForInput(0.02);
    if (frontEnd) frontEnd->Refresh(false);
  }
}

}  // namespace

uint64_t SecondsToCounts(double seconds) {
  return seconds <= 0 ? 0 : uint64_t(std::llround(seconds * kTimerCountsPerSecond));
}

namespace {

// Delivers the edges up to `target` and learns how long the source stays quiet after them.
[[gnu::noinline]] void DeliverEdgesUntil(uint64_t target) {
  EdgeSource* source = CurrentEdgeSource();
  if (!source) {
    g_quietUntil = UINT64_MAX;  // until a source is installed
    return;
  }
  while (auto edge = source->NextEdge(target)) {
    if (*edge > g_now) g_now = *edge;
    DeliverSignalEdge(g_now);
    g_quietUntil = source->QuietUntil();
    if (g_quietUntil >= target) return;  // spares the question that would find nothing
  }
  g_quietUntil = source->QuietUntil();
}

}  // namespace

void AdvanceTimeTo(uint64_t target) {
  if (const int signal = PendingStopSignal()) throw ProgramStop{signal};
  if (g_pace == Pace::Real) WaitForRealTime(target);
  // Most polls fall between two edges: the source is asked only past its known quiet time.
  if (target > g_quietUntil) DeliverEdgesUntil(target);
  g_now = target;
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd && frontEnd->RefreshesAsTimeMoves()) frontEnd->Refresh(false);
}


void SetPace(Pace pace) {
  g_pace = pace;
  ForgetFastTimeReading();  // real pace reads the host's time; a reading of fast pace is stale
  g_wallBase = std::chrono::steady_clock::now();
  g_wallBaseCounts = g_now;
}

void SetStartWallTime(double unixSeconds) {
  g_startWallTime = unixSeconds;
  ForgetFastTimeReading();
}

void ForgetQuietEdges() { g_quietUntil = 0; }

void ResetClock() {
  g_now = 0;
  ForgetFastTimeReading();
  EndFreeKeyPolls();
  g_quietUntil = 0;
  g_wallBase = std::chrono::steady_clock::now();
  g_wallBaseCounts = 0;
}

}  // namespace machine

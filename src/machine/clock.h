// Virtual machine time. Everything the system sees of time (the 8253 counter, DOS time, delays,
// key script items) is derived from one 64-bit count of timer ticks that moves forward only
// inside machine calls. Edges from the signal input are delivered as interrupts at their own
// time stamps while the clock passes them.
#pragma once
#include <cstdint>

#include "machine/host_interfaces.h"

namespace machine {

enum class Pace { Real, Fast };

// The 8253 channel 0 counts down by 2 per input clock of 1,193,181.7 Hz.
inline constexpr double kTimerCountsPerSecond = 2386363.4;

// The clock's state, read inline: the receive loops ask for the time on every poll. Only
// clock.cpp writes it.
namespace clock_state {
inline uint64_t g_now = 0;
inline Pace g_pace = Pace::Fast;
inline double g_startWallTime = 0;
// The installed edge source has no edge up to this machine time (its QuietUntil()).
inline uint64_t g_quietUntil = 0;
}  // namespace clock_state

inline uint64_t Now() { return clock_state::g_now; }
inline double NowSeconds() { return double(clock_state::g_now) / kTimerCountsPerSecond; }
uint64_t SecondsToCounts(double seconds);

// Moves time to `target` with what may happen on the way: a stop request, the wait for the
// wall clock in real pace, edges.
void AdvanceTimeTo(uint64_t target);

// Moves time forward by `counts`, delivering every edge that falls inside. In real pace the
// clock never overtakes the wall clock (or the newest live audio): the caller sleeps instead.
// Inline for the common case of a poll in fast pace between two edges.
inline void AdvanceTime(uint64_t counts) {
  const uint64_t target = clock_state::g_now + counts;
  if (PendingStopSignal() != 0 || clock_state::g_pace == Pace::Real ||
      target > clock_state::g_quietUntil) {
    AdvanceTimeTo(target);
    return;
  }
  clock_state::g_now = target;
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd && frontEnd->RefreshesAsTimeMoves()) frontEnd->Refresh(false);
}

// One foreground poll (a key check, a timer latch): a small fixed quantum of machine time.
inline constexpr uint64_t kPollQuantum = 120;  // about 50 microseconds
inline void AdvancePollQuantum() { AdvanceTime(kPollQuantum); }

// Key polls and idle loops. A program that looks at the keyboard with nothing else done between
// its looks is waiting, and every look moves machine time on by the quantum, so that time runs
// (and nothing hangs in fast pace). A loop that does file or printer work between its looks (a
// save that looks for a stopping key before every character) is busy: its looks cost nothing
// until kFreeKeyPolls looks in a row have come without such work, or a key is read, and the
// loop runs at the speed of the disk. The screen, the timer and the serial port are not work:
// the receive loops and the displays read the timer to wait, and their looks keep the cost they
// always had (a key read before them ends any free looks left from a file read).
inline constexpr uint32_t kFreeKeyPolls = 1024;  // more than a save writes characters at once
namespace clock_state {
inline uint32_t g_keyPollsSinceWork = kFreeKeyPolls;
}
inline void NoteProgramWork() { clock_state::g_keyPollsSinceWork = 0; }
inline void EndFreeKeyPolls() { clock_state::g_keyPollsSinceWork = kFreeKeyPolls; }
inline void AdvanceKeyPoll() {
  if (clock_state::g_keyPollsSinceWork < kFreeKeyPolls) {
    ++clock_state::g_keyPollsSinceWork;
    return;
  }
  AdvancePollQuantum();
}

void SetPace(Pace pace);
inline Pace CurrentPace() { return clock_state::g_pace; }

// Wall-clock seconds at which machine time 0 began (used by the DOS date and time in fast pace).
void SetStartWallTime(double unixSeconds);
inline double StartWallTime() { return clock_state::g_startWallTime; }

// Resets the clock to 0 (tests, start of a run).
void ResetClock();

}  // namespace machine

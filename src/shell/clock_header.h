// The date and time header of the receive screens.
#pragma once
#include <cstdint>
#include <string>

#include "machine/dos.h"

extern std::string DateText;
extern std::string TimeText;
extern int16_t LastClockSecond;

void ComposeDate();
// Writes the date and time into the header, leaving the cursor where it was.
void DrawClock(const machine::DosTime& time);
// Called on every pass of the receive loops, inline: most calls find the same second.
inline void ShowClock() {
  const machine::DosTime time = machine::DosGetTime();
  if (time.seconds != LastClockSecond) DrawClock(time);
}

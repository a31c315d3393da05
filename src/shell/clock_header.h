// The date and time header of the receive screens.
#pragma once
#include <cstdint>
#include <string>

extern std::string DateText;
extern std::string TimeText;
extern int16_t LastClockSecond;

void ComposeDate();
void ShowClock();

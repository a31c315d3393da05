// The date and time header on row 1 of the receive screens, redrawn once a second.
#include "shell/clock_header.h"

#include "catalogue/message_catalogue.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "settings/station_settings.h"

std::string DateText;
std::string TimeText;
int16_t LastClockSecond = 0;

namespace {

constexpr size_t DateTextLength = 12;

// Two characters: a leading blank below 10 (hours) or a leading zero (minutes, seconds).
std::string TwoDigits(int value, char fill) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(text.begin(), fill);
  return text;
}

}  // namespace

void ComposeDate() {
  const machine::DosDate date = machine::DosGetDate();
  DateText = std::to_string(date.year);
  DateText = (GetMessage(20 + date.month) + DateText).substr(0, DateTextLength);
  DateText = (TwoDigits(date.day, ' ') + " " + DateText).substr(0, DateTextLength);
}

void DrawClock(const machine::DosTime& time) {
  const int column = machine::CursorColumn();
  const int row = machine::CursorRow();
  ComposeDate();
  LastClockSecond = int16_t(time.seconds);
  TimeText = TwoDigits(time.hours, ' ') + ":" + TwoDigits(time.minutes, '0') + ":" +
             TwoDigits(time.seconds, '0');
  machine::SetTextColour(BackColour);
  machine::SetBackgroundColour(15);
  machine::MoveCursor(10, 1);
  machine::WriteText(DateText);
  machine::WriteText(" ");
  machine::WriteText(TimeText);
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  machine::MoveCursor(column, row);
}

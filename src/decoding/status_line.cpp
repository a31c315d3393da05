/*
 * BeginStatusLine clears the row and leaves inverse colours set, which WriteStatusLabel relies on
 * because it sets none itself.
 */
#include "decoding/status_line.h"

#include <string_view>

#include "machine/console.h"
#include "settings/station_settings.h"

void BeginStatusLine() {
  machine::MoveCursor(1, StatusRow);
  machine::ClearToEndOfLine();
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  for (int key = 1; key <= 10; ++key) {
    machine::MoveCursor(1 + 8 * (key - 1), StatusRow);
    machine::WriteChar(uint8_t('0' + key % 10));
  }
  machine::SetTextColour(BackColour);
  machine::SetBackgroundColour(15);
}

void WriteStatusLabel(int column, const std::string& text) {
  machine::MoveCursor(column, StatusRow);
  // Column 74 leaves room for 6 characters, ending at column 79; a column above 80 would wrap to a
  // huge size.
  const size_t room = size_t(80 - column);
  machine::WriteText(text.size() > room ? std::string_view(text).substr(0, room) : text);
}

// The text console: cells and attributes in text video memory, the cursor, keyboard reading,
// delays and the speaker, built on the BIOS and port services.
#include "machine/console.h"

#include <cmath>
#include <cstdio>

#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/ports.h"
#include "machine/video.h"

namespace machine {
namespace {

constexpr int kColumns = 80, kRows = 25;
// Holds 0..31: the low four bits are the colour and bit 4 asks for blinking.
int g_foreground = 7;
int g_background = 0;
using console_state::g_pendingScanCode;

// Packs blink into bit 7, background into bits 4-6 and foreground into bits 0-3: foreground 20
// (0x14) on background 1 gives 0x80 | 0x10 | 0x04 = 0x94.
uint8_t Attribute() {
  return uint8_t(((g_foreground & 0x10) ? 0x80 : 0) | ((g_background & 7) << 4) |
                 (g_foreground & 0x0F));
}

// Takes 0-based positions, two bytes per cell with the character first: column 79, row 24 is at
// offset (24 * 80 + 79) * 2 = 3998. There is no range check here.
uint8_t* Cell(int column0, int row0) {
  return VideoPointer(TextSegment(), uint16_t((row0 * kColumns + column0) * 2));
}

void ScrollWholeScreen() { BiosScrollUp(1, Attribute(), 0, 0, kRows - 1, kColumns - 1); }

// Changes only the caller's copy of the cursor, which the caller must store with SetBiosCursor().
// The column stays as it is.
void LineFeed(CursorPosition& cursor) {
  if (++cursor.row >= kRows) {
    cursor.row = kRows - 1;
    ScrollWholeScreen();
  }
}

}  // namespace

void SetTextMode3() {
  BiosSetVideoMode(3);
  ClearScreen();
}

void SetTextColour(int colour) { g_foreground = colour & 0x1F; }
void SetBackgroundColour(int colour) { g_background = colour & 7; }
int CurrentAttribute() { return Attribute(); }

// Blank cells take the current attribute, so colours must be set before clearing to show on the
// empty screen.
void ClearScreen() {
  const uint8_t attribute = Attribute();
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      uint8_t* cell = Cell(column, row);
      cell[0] = ' ';
      cell[1] = attribute;
    }
  }
  SetBiosCursor(0, 0);
}

void ClearToEndOfLine() {
  const CursorPosition cursor = BiosCursor();
  const uint8_t attribute = Attribute();
  for (int column = cursor.column; column < kColumns; ++column) {
    uint8_t* cell = Cell(column, cursor.row);
    cell[0] = ' ';
    cell[1] = attribute;
  }
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;  // as the run-time did
  SetBiosCursor(column - 1, row - 1);
}

int CursorColumn() { return BiosCursor().column + 1; }
int CursorRow() { return BiosCursor().row + 1; }

void WriteChar(uint8_t ch) {
  CursorPosition cursor = BiosCursor();
  switch (ch) {
    case 7:
      // Returns without storing the cursor, since it has not moved.
      Beep();
      return;
    case 8:
      if (cursor.column > 0) --cursor.column;
      break;
    case 10:
      LineFeed(cursor);
      break;
    case 13:
      cursor.column = 0;
      break;
    default: {
      uint8_t* cell = Cell(cursor.column, cursor.row);
      cell[0] = ch;
      cell[1] = Attribute();
      // The wrap comes as soon as column 80 is filled, so a character written in the last cell of
      // row 25 scrolls the screen at once.
      if (++cursor.column >= kColumns) {
        cursor.column = 0;
        LineFeed(cursor);
      }
      break;
    }
  }
  SetBiosCursor(cursor.column, cursor.row);
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(uint8_t(c));
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteChar(13);
  WriteChar(10);
}

void WriteNumber(long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*ld", width, value);
  WriteText(buffer);
}

void WriteReal(double value, int width, int decimals) {
  char buffer[64];
  if (!std::isfinite(value)) value = 0;
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  WriteText(buffer);
}

uint8_t ReadKey() {
  // An extended key takes two calls: key 0x3B00 returns 0 first, then 0x3B from here without
  // asking the BIOS. -1 marks that nothing is pending.
  if (g_pendingScanCode >= 0) {
    const uint8_t scan = uint8_t(g_pendingScanCode);
    g_pendingScanCode = -1;
    return scan;
  }
  const uint16_t key = BiosReadKey();
  const uint8_t character = uint8_t(key & 0xFF);
  if (character == 0) g_pendingScanCode = key >> 8;
  return character;
}

std::string ReadLine(size_t maxLength) {
  std::string line;
  for (;;) {
    const uint8_t ch = ReadKey();
    if (ch == 0) {  // extended keys do nothing in a line
      // Takes the scan code out of the way; left pending, a code such as 0x4B would enter the line
      // as the letter K.
      ReadKey();
      continue;
    }
    if (ch == 13) break;
    if (ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        // Code 8 only moves the cursor, so a space overwrites the character and a second 8 steps
        // back again.
        WriteChar(8);
        WriteChar(' ');
        WriteChar(8);
      }
      continue;
    }
    // A full line still accepts Enter and backspace, as both are handled above.
    if (ch < 32 || line.size() >= maxLength) continue;
    line.push_back(char(ch));
    WriteChar(ch);
  }
  WriteChar(13);
  WriteChar(10);
  return line;
}

void DelayMilliseconds(unsigned milliseconds) { AdvanceTime(SecondsToCounts(milliseconds / 1000.0)); }

void SpeakerTone(unsigned hertz) {
  // 1193182 / 19 = 62799 fits, while 18 would give 66287, above 65535.
  if (hertz < 19) hertz = 19;  // the divisor must fit 16 bits
  const unsigned divisor = unsigned(1193182u / hertz);
  PortOut(0x43, 0xB6);  // channel 2, low then high byte, square wave
  // For 1000 Hz the divisor is 1193 (0x04A9): 0xA9 goes out first, then 0x04, the order set by the
  // control byte.
  PortOut(0x42, uint8_t(divisor & 0xFF));
  PortOut(0x42, uint8_t(divisor >> 8));
  // Bits 0 and 1 connect the timer to the speaker; the port is read first to keep its other bits.
  PortOut(0x61, uint8_t(PortIn(0x61) | 0x03));
}

void SpeakerOff() { PortOut(0x61, uint8_t(PortIn(0x61) & ~0x03)); }

void Beep() {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->Beep();
}

}  // namespace machine

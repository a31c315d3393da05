// Console services of the PC text screen, in the manner of a DOS program's run-time library:
// an 80 x 25 text screen of character and attribute cells, a cursor, a current attribute,
// the keyboard, delays and the speaker. All positions here are 1-based (column 1..80, row 1..25).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/bios.h"
#include "machine/clock.h"

namespace machine {

void SetTextMode3();                     // clears, cursor 1,1, whole screen is the output area
void SetTextColour(int colour);          // 0..15; 16 or more selects blinking (low four bits)
void SetBackgroundColour(int colour);    // only the low three bits are kept
int CurrentAttribute();
void ClearScreen();
void ClearToEndOfLine();
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();

// Writes at the cursor with the current attribute. CR moves to column 1, LF down one row,
// BEL beeps and moves nothing, BS moves one column left; past column 80 the cursor wraps, and
// moving down past row 25 scrolls the whole screen up.
void WriteChar(uint8_t ch);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // text, then CR LF
void WriteNumber(long value, int width);
void WriteReal(double value, int width, int decimals);

// Inline: the receive loops look on every pass.
namespace console_state {
inline int g_pendingScanCode = -1;  // second half of an extended key; only console.cpp writes it
}
inline bool KeyAvailable() {
  if (console_state::g_pendingScanCode >= 0) return true;
  const bool available = BiosKeyAvailable();
  AdvanceKeyPoll();
  return available;
}
uint8_t ReadKey();  // the character, or 0 and on the next call the scan code
// Echoed line input at the cursor with backspace editing, ended by Enter.
std::string ReadLine(size_t maxLength);

void DelayMilliseconds(unsigned milliseconds);
void SpeakerTone(unsigned hertz);
void SpeakerOff();
void Beep();

}  // namespace machine

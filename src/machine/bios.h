// BIOS services: video (interrupt 10h), keyboard (16h) and printer (17h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/clock.h"
#include "machine/host_interfaces.h"

namespace machine {

// Interrupt 10h.
void BiosSetVideoMode(uint8_t mode);  // 3: 80x25 colour text, 6: 640x200 graphics; clears
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t column);
void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right);
void BiosTeletype(uint8_t ch, uint8_t page, uint8_t colour);  // draws in graphics modes too

// Interrupt 16h. A key is its character in the low byte and its scan code in the high byte;
// extended keys have character 0.
// Inline: the receive loops ask on every pass, and the front end has nothing to give nearly
// always (until its KeysIdleUntil()).
namespace keyboard_state {
inline size_t g_keysWaiting = 0;  // keys in the buffer; only bios.cpp writes it
}
void LookAtFrontEndKeys(FrontEnd* frontEnd);
inline bool BiosKeyAvailable() {
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd && Now() >= frontEnd->KeysIdleUntil()) LookAtFrontEndKeys(frontEnd);
  return keyboard_state::g_keysWaiting != 0;
}
uint16_t BiosReadKey();  // waits (machine time runs on) until a key is there
void KeyboardPush(uint8_t character, uint8_t scanCode);
void ClearKeyboard();
// Keys waiting in the buffer, without looking at the front end.
size_t KeyboardBufferCount();

// Interrupt 17h: prints one character on printer port 0..2, returns the status byte
// (bit 0 time-out, bit 3 I/O error, bit 4 selected, bit 5 out of paper, bit 7 not busy).
uint8_t BiosPrintChar(uint16_t port, uint8_t ch);

}  // namespace machine

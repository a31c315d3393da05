/*
 * Folds a keystroke into one byte, reading a second value only when the first is 0.
 */
#include "console/key_codes.h"

#include "machine/console.h"

KeyCode MakeKeyCode(uint8_t character, uint8_t scanCode) {
  // Scan code 72 gives 200, KeyUp.
  if (character == 0) return KeyCode(128 + scanCode);
  if (character >= 'a' && character <= 'z') return KeyCode(character - 'a' + 'A');
  return character;
}

KeyCode ReadKeyCode() {
  const uint8_t character = machine::ReadKey();
  if (character != 0) return MakeKeyCode(character, 0);
  return MakeKeyCode(0, machine::ReadKey());
}

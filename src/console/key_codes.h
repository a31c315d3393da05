// The program-wide key code: an upper-cased character, or 128 + scan code for extended keys.
#pragma once
#include <cstdint>

using KeyCode = uint8_t;

inline constexpr KeyCode KeyEnter = 13, KeyEsc = 27, KeySpace = 32, KeyBackspace = 8;
inline constexpr KeyCode KeyF1 = 187, KeyF2 = 188, KeyF3 = 189, KeyF4 = 190, KeyF5 = 191,
                         KeyF6 = 192, KeyF7 = 193, KeyF8 = 194, KeyF9 = 195, KeyF10 = 196;
inline constexpr KeyCode KeyAltF1 = 232, KeyAltF2 = 233;
inline constexpr KeyCode KeyHome = 199, KeyUp = 200, KeyPgUp = 201, KeyLeft = 203,
                         KeyRight = 205, KeyEnd = 207, KeyDown = 208, KeyPgDn = 209;

// Waits for a key and returns its code.
KeyCode ReadKeyCode();
// The code of a key as the keyboard gives it (character, scan code of an extended key).
KeyCode MakeKeyCode(uint8_t character, uint8_t scanCode);

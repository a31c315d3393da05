#include "displays/bit_display.h"

#include "machine/console.h"

// Not built yet.
void BitDisplay(uint8_t) { machine::Beep(); }

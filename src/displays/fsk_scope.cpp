#include "displays/fsk_scope.h"

#include "machine/console.h"

// Not built yet.
void FskScope(uint8_t) { machine::Beep(); }

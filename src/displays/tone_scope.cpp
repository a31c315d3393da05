#include "displays/tone_scope.h"

#include "machine/console.h"

// Not built yet.
void ToneScope(uint8_t) { machine::Beep(); }
void ToneScopeFsk() { machine::Beep(); }

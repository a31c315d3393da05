#include "displays/signal_analysis.h"

#include "machine/console.h"

// Not built yet.
void SignalAnalysis() { machine::Beep(); }

// Shows and edits the station settings.
#include "shell/setup_screen.h"

#include "machine/console.h"

void SetupScreen() { machine::WriteChar(7); }  // not built yet

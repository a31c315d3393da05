// Pages the capture buffer on the text screen.
#include "capture/buffer_viewer.h"

#include "machine/console.h"

void BufferViewer() { machine::WriteChar(7); }  // not built yet

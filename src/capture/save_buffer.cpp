// Saving and printing the capture buffer, and the one-line error report.
#include "capture/save_buffer.h"

#include "machine/console.h"

bool SaveBuffer(const std::string& name) {
  (void)name;
  machine::WriteChar(7);  // not built yet
  return false;
}

void ErrorPrompt(const std::string& text) {
  (void)text;
  machine::WriteChar(7);  // not built yet
}

// Loading a text file into the capture buffer, by name or from the file picker.
#include "capture/load_text.h"

#include "machine/console.h"

int16_t PickerColumn = 0;
int16_t PickerRow = 0;

void LoadTextFile(const std::string& name) {
  (void)name;
  machine::WriteChar(7);  // not built yet
}

void FilePicker() { machine::WriteChar(7); }  // not built yet

// Loading a text file into the capture buffer, by name or from the file picker.
#pragma once
#include <cstdint>
#include <string>

extern int16_t PickerColumn;
extern int16_t PickerRow;

void LoadTextFile(const std::string& name);
void FilePicker();

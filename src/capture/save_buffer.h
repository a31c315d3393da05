// Saving and printing the capture buffer, and the one-line error report.
#pragma once
#include <string>

// True when the whole buffer (up to a key press) reached the file or device.
bool SaveBuffer(const std::string& name);
void ErrorPrompt(const std::string& text);

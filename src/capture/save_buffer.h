// Saving and printing the capture buffer, and the one-line error report.
#pragma once
#include <string>

// True when the whole buffer reached the file or device; false when it failed (reported to the
// operator) or when a key stopped it part way.
bool SaveBuffer(const std::string& name);
void ErrorPrompt(const std::string& text);

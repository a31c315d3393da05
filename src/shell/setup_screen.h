#pragma once
// Shows and edits the station settings.
#include <string>

void SetupScreen();

// The entries of the setup screen. A whole number: optional leading blanks, an optional sign,
// then decimal digits or "$" and hexadecimal digits, nothing after. A decimal number:
// optional leading blanks, an optional sign, digits with an optional fraction after a point
// and an optional exponent (E or e, then a whole number). An empty line is neither.
bool ParseWholeNumber(const std::string& text, long& value);
bool ParseDecimalNumber(const std::string& text, double& value);
// Store an entry in its field when it is valid and usable; false (field unchanged) otherwise.
bool AcceptCenterFrequency(const std::string& entry);
bool AcceptComIrq(const std::string& entry);
bool AcceptTimerClock(const std::string& entry);

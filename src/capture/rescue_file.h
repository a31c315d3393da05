// Unsaved capture text is not lost when the program is ended from outside (a signal, a
// terminal that goes away): it is written to a rescue file in the DOS directory, and the next
// start names that file on the main menu.
#pragma once
#include <string>

// Name of the marker file that tells the next start where the rescued text is.
inline constexpr const char* RescueMarkerName = "TALVO.RSC";

// Writes the kept text to the first free RESCUEnn.TXT when the buffer holds unsaved text.
// Returns the file's name, or an empty text when nothing needed rescuing or it failed.
std::string WriteRescueFile();
// Reads and removes the marker left by an earlier run; returns the rescue file's name or "".
std::string TakeRescueNotice();

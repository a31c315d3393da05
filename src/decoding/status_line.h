// The status line (row 25) of the receive screens: key numbers "1" to "9" and "0" at columns
// 1, 9, ..., 73, each key's label in inverse one column to the right.
#pragma once
#include <string>

inline constexpr int StatusRow = 25;

// Clears row 25, writes the key numbers in the screen colours and switches to inverse.
void BeginStatusLine();
// Writes a label at `column` of row 25, never into the last cell of the screen (writing
// there would scroll the whole screen up).
void WriteStatusLabel(int column, const std::string& text);

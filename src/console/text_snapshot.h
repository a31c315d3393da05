// One snapshot of the text screen (2000 cells with attributes, and the cursor), taken around
// a graphic display opened from a receive screen.
#pragma once
#include <cstdint>

extern uint8_t TextScreenSave[4000];
extern int SavedCursorColumn;
extern int SavedCursorRow;

void SaveTextScreen();
void RestoreTextScreen();

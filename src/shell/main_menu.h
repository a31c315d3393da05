// Start-up and the main menu.
#pragma once
#include <string>

extern std::string WorkPath;
extern std::string CaptureFileName;

// The program: the start-up sequence, then the main menu (ends only through DosExit).
[[noreturn]] void RunTalvo();
[[noreturn]] void MainMenu();
// Draws the menu screen (rows 1 to 25).
void DrawMainMenu();

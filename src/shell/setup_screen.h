#pragma once
// Shows and edits the station settings.
void SetupScreen();

// Graphics on the colour graphics adapter (640 x 200) or the Hercules card (720 x 348).
#pragma once
#include <cstdint>
#include <string>

// Byte offset of each scan line, filled by OpenGraphics, which must run before DrawColumnSegment.
extern uint16_t ScanLineTable[352];
extern uint16_t GraphicsYMax;
extern const uint8_t HerculesCrtcTable[12];

void OpenGraphics();
void SetCgaGraphics();
void SetHerculesGraphics();
void ClearGraphics();
// Inverts the pixels from y1 to y2 inclusive, so a second identical call restores them.
void DrawColumnSegment(uint16_t x, uint16_t y1, uint16_t y2);
void InvertScanLine(uint16_t y);
void ShowGraphicsLabel(const std::string& text);
void GraphicsCursor(int column, int row);
void GraphicsWrite(const std::string& text);
void HerculesDrawChar(uint8_t ch, int column, int row);
// The first character lands at column + 2.
void HerculesWrite(const std::string& text, int column, int row);

// Graphics on the two display adapters: the colour graphics adapter in its 640 x 200 two-colour
// mode (segment B800h, two banks of 80-byte lines) and the Hercules card at 720 x 348 (segment
// B000h, four banks of 90-byte lines). Every display draws into a 640-pixel-wide area; on the
// Hercules card that area is centred in the 720-pixel line by five bytes.
#include "displays/graphics.h"

#include "machine/bios.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "settings/station_settings.h"

uint16_t ScanLineTable[352];
uint16_t GraphicsYMax;

// The 6845 registers 0 to 11 for 720 x 348 graphics: 45 character clocks of 16 pixels, 87 rows
// of 4 scan lines.
const uint8_t HerculesCrtcTable[12] = {53, 45, 46, 7, 91, 2, 87, 87, 2, 3, 0, 0};

namespace {

constexpr uint16_t kCgaOddBankSegment = 0xBA00;  // B800h + 2000h bytes
constexpr uint16_t kCgaYMax = 199, kHerculesYMax = 347;

bool HerculesInUse() { return GraphicsAdapter == AdapterHercules; }

uint16_t GraphicsSegment() { return HerculesInUse() ? machine::kMonoSegment : machine::kCgaSegment; }

void FillVideo(uint16_t segment, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) machine::VideoPoke(segment, uint16_t(i), 0);
}

}  // namespace

void OpenGraphics() {
  if (HerculesInUse()) {
    for (uint16_t y = 0; y < 352; ++y)
      ScanLineTable[y] = uint16_t(90 * (y / 4) + 8192 * (y % 4) + 5);
    SetHerculesGraphics();
    GraphicsYMax = kHerculesYMax;
  } else {
    // Entries 200 to 351 keep what they held: the colour adapter has no such lines.
    for (uint16_t y = 0; y < 200; ++y) ScanLineTable[y] = uint16_t(80 * (y / 2) + 8192 * (y % 2));
    SetCgaGraphics();
    GraphicsYMax = kCgaYMax;
  }
}

void SetCgaGraphics() { machine::BiosSetVideoMode(6); }

void SetHerculesGraphics() {
  machine::PortOut(0x3BF, 1);  // configuration switch: graphics allowed, second page off
  machine::PortOut(0x3B8, 2);  // mode control: graphics, display off while programming
  for (uint8_t r = 0; r < 12; ++r) {
    machine::PortOut(0x3B4, r);
    machine::PortOut(0x3B5, HerculesCrtcTable[r]);
  }
  FillVideo(machine::kMonoSegment, machine::kHerculesMemorySize);
  machine::PortOut(0x3B8, 0x0A);  // graphics, display on, page 0
}

void ClearGraphics() {
  if (HerculesInUse()) {
    FillVideo(machine::kMonoSegment, machine::kHerculesMemorySize);
  } else {
    FillVideo(machine::kCgaSegment, machine::kCgaMemorySize);
  }
}

void DrawColumnSegment(uint16_t x, uint16_t y1, uint16_t y2) {
  // Unsigned limits: a negative value arrives as a large one and lands on the last line.
  if (y1 > GraphicsYMax) y1 = GraphicsYMax;
  if (y2 > GraphicsYMax) y2 = GraphicsYMax;
  const uint16_t lo = y1 < y2 ? y1 : y2;
  const uint16_t hi = y1 < y2 ? y2 : y1;
  const uint16_t segment = GraphicsSegment();
  const uint16_t column = uint16_t(x / 8);
  const uint8_t mask = uint8_t(0x80 >> (x % 8));
  for (uint16_t y = lo; y <= hi; ++y) {
    const uint16_t offset = uint16_t(ScanLineTable[y] + column);
    machine::VideoPoke(segment, offset, uint8_t(machine::VideoPeek(segment, offset) ^ mask));
  }
}

void InvertScanLine(uint16_t y) {
  // A line below the screen (a reference or threshold line out of view) is left out: on the
  // colour adapter its offset would fall into the other bank and scribble over visible lines.
  if (y > GraphicsYMax) return;
  uint16_t segment, offset;
  if (HerculesInUse()) {
    segment = machine::kMonoSegment;
    offset = ScanLineTable[y];
  } else {
    segment = (y % 2 == 0) ? machine::kCgaSegment : kCgaOddBankSegment;
    offset = uint16_t(80 * (y / 2));
  }
  for (uint16_t i = 0; i < 80; ++i) {
    const uint16_t at = uint16_t(offset + i);
    machine::VideoPoke(segment, at, uint8_t(machine::VideoPeek(segment, at) ^ 0xFF));
  }
}

void ShowGraphicsLabel(const std::string& text) {
  if (HerculesInUse()) {
    HerculesWrite(text, 0, 1);
  } else {
    GraphicsCursor(1, 1);
    GraphicsWrite(text);
  }
}

void GraphicsCursor(int column, int row) {
  machine::BiosSetCursor(0, uint8_t(row - 1), uint8_t(column - 1));
}

void GraphicsWrite(const std::string& text) {
  if (HerculesInUse()) return;
  for (const char c : text) machine::BiosTeletype(uint8_t(c), 0, 1);
}

void HerculesDrawChar(uint8_t ch, int column, int row) {
  const int x = 8 * column;
  int y = 13 * row;  // text rows are 13 scan lines apart
  if (y > 340) y = 340;  // all eight lines stay within the 348 displayed ones
  // Codes 128 to 255 have no glyph in the 8 x 8 table; they show as a blank cell.
  const uint8_t* glyph = ch < 128 ? machine::RomFontGlyph(ch) : nullptr;
  for (int i = 0; i < 8; ++i) {
    const uint16_t segment = uint16_t(machine::kMonoSegment + (y % 4) * 0x200);
    const uint16_t offset = uint16_t(90 * (y / 4) + x / 8 + 5);
    machine::VideoPoke(segment, offset, glyph ? glyph[i] : 0);
    ++y;
  }
}

void HerculesWrite(const std::string& text, int column, int row) {
  for (size_t i = 1; i <= text.size(); ++i)
    HerculesDrawChar(uint8_t(text[i - 1]), column + int(i) + 1, row);
}

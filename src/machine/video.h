// Video memory and the display adapters. Colour text (mode 3) and CGA graphics (mode 6) share
// the 16 KiB at segment B800h; Hercules text and graphics share the 32 KiB at B000h. Reads and
// writes outside these two windows are dropped, so no drawing can reach other memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

enum class DisplayMode { ColourText, MonoText, CgaGraphics, HerculesGraphics };

inline constexpr uint16_t kCgaSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr size_t kCgaMemorySize = 0x4000;
inline constexpr size_t kHerculesMemorySize = 0x8000;

uint8_t VideoPeek(uint16_t segment, uint16_t offset);
void VideoPoke(uint16_t segment, uint16_t offset, uint8_t value);
// Direct access for the front ends and the BIOS (nullptr outside video memory).
uint8_t* VideoPointer(uint16_t segment, uint16_t offset);

// The installed text adapter: colour (B800h) or monochrome (B000h).
void SelectMonochromeAdapter(bool mono);
bool MonochromeAdapter();
uint16_t TextSegment();

DisplayMode CurrentDisplayMode();
void SetDisplayMode(DisplayMode mode);

// Incremented on every change of video memory or mode, so that front ends redraw only on change.
uint64_t VideoGeneration();

// Text cursor (0-based) as the BIOS keeps it for page 0.
struct CursorPosition {
  int column = 0;
  int row = 0;
};
CursorPosition BiosCursor();
void SetBiosCursor(int column, int row);

// The 8 x 8 character font (codes 0 to 127) as it stands in "ROM" at F000h:FA6Eh.
const uint8_t* RomFontGlyph(uint8_t ch);

void ResetVideo();

}  // namespace machine

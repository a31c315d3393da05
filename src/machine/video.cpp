/*
 * Keeps two separate memory arrays and maps segment:offset addresses onto them; peeks, pokes and
 * pointers share that one lookup. Adapter, mode and cursor are plain state beside them. A reset
 * raises the generation counter instead of restarting it, so a reader comparing values notices the
 * reset too.
 */
#include "machine/video.h"

#include <array>
#include <cstring>

namespace machine {
namespace {

std::array<uint8_t, kCgaMemorySize> g_cga{};
std::array<uint8_t, kHerculesMemorySize> g_hercules{};
bool g_mono = false;
DisplayMode g_mode = DisplayMode::ColourText;
uint64_t g_generation = 1;
CursorPosition g_cursor;

// Linear addresses of the two windows.
constexpr uint32_t kHerculesStart = 0xB0000, kCgaStart = 0xB8000;

uint8_t* Locate(uint16_t segment, uint16_t offset) {
  // Different pairs can name one byte: B000h:8000h and B800h:0000h both give B8000h, the first
  // byte past the Hercules window and the first of the colour one.
  const uint32_t linear = uint32_t(segment) * 16u + offset;
  if (linear >= kHerculesStart && linear < kHerculesStart + kHerculesMemorySize)
    return &g_hercules[linear - kHerculesStart];
  if (linear >= kCgaStart && linear < kCgaStart + kCgaMemorySize) return &g_cga[linear - kCgaStart];
  return nullptr;
}

}  // namespace

uint8_t VideoPeek(uint16_t segment, uint16_t offset) {
  const uint8_t* p = Locate(segment, offset);
  return p ? *p : 0xFF;
}

void VideoPoke(uint16_t segment, uint16_t offset, uint8_t value) {
  if (uint8_t* p = Locate(segment, offset)) {
    *p = value;
    ++g_generation;
  }
}

// The count rises once per call, not per write: a caller that keeps the pointer must ask again for
// later writes to be noticed.
uint8_t* VideoPointer(uint16_t segment, uint16_t offset) {
  ++g_generation;  // the caller may write through it
  return Locate(segment, offset);
}

void SelectMonochromeAdapter(bool mono) {
  if (mono == g_mono) return;
  g_mono = mono;
  // A graphics mode stays as it is; only a text mode follows the adapter.
  if (g_mode == DisplayMode::ColourText || g_mode == DisplayMode::MonoText)
    g_mode = mono ? DisplayMode::MonoText : DisplayMode::ColourText;
  ++g_generation;
}
bool MonochromeAdapter() { return g_mono; }
uint16_t TextSegment() { return g_mono ? kMonoSegment : kCgaSegment; }

DisplayMode CurrentDisplayMode() { return g_mode; }
void SetDisplayMode(DisplayMode mode) {
  g_mode = mode;
  ++g_generation;
}

uint64_t VideoGeneration() { return g_generation; }

CursorPosition BiosCursor() { return g_cursor; }
void SetBiosCursor(int column, int row) {
  if (column != g_cursor.column || row != g_cursor.row) ++g_generation;
  g_cursor.column = column;
  g_cursor.row = row;
}

void ResetVideo() {
  g_cga.fill(0);
  g_hercules.fill(0);
  g_mono = false;
  g_mode = DisplayMode::ColourText;
  g_cursor = {};
  ++g_generation;
}

}  // namespace machine

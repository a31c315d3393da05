// Video BIOS (interrupt 10h) and keyboard BIOS (interrupt 16h) services.
#include "machine/bios.h"

#include <cstring>
#include <deque>

#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/video.h"

namespace machine {
namespace {

// Each entry packs the character in the low byte and the scan code in the high byte, so Enter (13,
// 28) is stored as 0x1C0D. Whatever changes this queue must also update
// keyboard_state::g_keysWaiting, which mirrors its size.
std::deque<uint16_t> g_keys;
constexpr size_t kKeyboardBufferSize = 64;

constexpr int kColumns = 80, kRows = 25;

// A cell is two bytes, character then attribute; column 79 of row 24 is at offset 3998. The
// position is not checked here, so callers pass one that is on the screen.
uint8_t* TextCell(int column, int row) {
  return VideoPointer(TextSegment(), uint16_t((row * kColumns + column) * 2));
}

bool InGraphics() {
  const DisplayMode mode = CurrentDisplayMode();
  return mode == DisplayMode::CgaGraphics || mode == DisplayMode::HerculesGraphics;
}

// Draws an 8 x 8 glyph into the CGA bitmap at text cell (column, row).
void DrawCgaGlyph(uint8_t ch, int column, int row, uint8_t colour) {
  // Only the low seven bits pick the glyph, so 0xC1 draws the same shape as 0x41. Without a glyph
  // the pattern is blank.
  const uint8_t* glyph = RomFontGlyph(ch & 0x7F);
  for (int i = 0; i < 8; ++i) {
    const int y = row * 8 + i;
    // Even scan lines start at offset 0 and odd ones at 8192, 80 bytes apiece: y = 9 at column 3
    // gives 320 + 8192 + 3 = 8515.
    const uint16_t offset = uint16_t(80 * (y / 2) + 8192 * (y % 2) + column);
    const uint8_t bits = glyph ? glyph[i] : 0;
    // With bit 7 set the glyph is XORed in, so drawing it a second time brings the old pixels
    // back. Otherwise only bit 0 counts, and an even colour blanks the cell.
    if (colour & 0x80) {
      VideoPoke(kCgaSegment, offset, uint8_t(VideoPeek(kCgaSegment, offset) ^ bits));
    } else {
      VideoPoke(kCgaSegment, offset, (colour & 1) ? bits : 0);
    }
  }
}

void ScrollCgaUpOneTextRow() {
  uint8_t* base = VideoPointer(kCgaSegment, 0);
  // Going from the top down, each line is read before it is overwritten, as its copy lands 8 lines
  // higher. The last 8 lines are cleared.
  for (int y = 0; y < 200; ++y) {
    const int from = y + 8;
    uint8_t* dst = base + 80 * (y / 2) + 8192 * (y % 2);
    if (from < 200) {
      std::memmove(dst, base + 80 * (from / 2) + 8192 * (from % 2), 80);
    } else {
      std::memset(dst, 0, 80);
    }
  }
}

}  // namespace

void BiosSetVideoMode(uint8_t mode) {
  if (mode == 6) {
    std::memset(VideoPointer(kCgaSegment, 0), 0, kCgaMemorySize);
    SetDisplayMode(DisplayMode::CgaGraphics);
  } else {
    // Any text mode: 80 x 25 on the installed adapter, blank cells in light grey on black.
    for (int i = 0; i < kColumns * kRows; ++i) {
      uint8_t* cell = VideoPointer(TextSegment(), uint16_t(i * 2));
      cell[0] = ' ';
      cell[1] = 0x07;
    }
    SetDisplayMode(MonochromeAdapter() ? DisplayMode::MonoText : DisplayMode::ColourText);
  }
  SetBiosCursor(0, 0);
}

void BiosSetCursor(uint8_t page, uint8_t row, uint8_t column) {
  (void)page;
  SetBiosCursor(column < kColumns ? column : kColumns - 1, row < kRows ? row : kRows - 1);
}

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
  // Clamping comes before the test for an empty window: left 80 with right 200 becomes right 79
  // and returns.
  if (right >= kColumns) right = kColumns - 1;
  if (bottom >= kRows) bottom = kRows - 1;
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // A count of 0, or one above the window's height, blanks the whole window, since no row then has
  // a source inside it.
  const int shift = (lines == 0 || lines > height) ? height : lines;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      uint8_t* cell = TextCell(column, row);
      if (row + shift <= bottom) {
        const uint8_t* source = TextCell(column, row + shift);
        cell[0] = source[0];
        cell[1] = source[1];
      } else {
        cell[0] = ' ';
        cell[1] = attribute;
      }
    }
  }
}

void BiosTeletype(uint8_t ch, uint8_t page, uint8_t colour) {
  (void)page;
  CursorPosition cursor = BiosCursor();
  switch (ch) {
    case 7:
      if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->Beep();
      return;
    case 8:
      // Backspace only moves the cursor: it erases nothing and stops at column 0.
      if (cursor.column > 0) --cursor.column;
      break;
    case 10:
      ++cursor.row;
      break;
    case 13:
      cursor.column = 0;
      break;
    default:
      if (CurrentDisplayMode() == DisplayMode::CgaGraphics) {
        DrawCgaGlyph(ch, cursor.column, cursor.row, colour);
      } else if (!InGraphics()) {
        // Only the character is written; the cell keeps its attribute.
        TextCell(cursor.column, cursor.row)[0] = ch;
      }
      if (++cursor.column >= kColumns) {
        cursor.column = 0;
        ++cursor.row;
      }
      break;
  }
  if (cursor.row >= kRows) {
    cursor.row = kRows - 1;
    if (CurrentDisplayMode() == DisplayMode::CgaGraphics) {
      ScrollCgaUpOneTextRow();
    } else if (!InGraphics()) {
      // The new bottom row takes its attribute from the cell at the cursor's column in the old
      // one, read before the scroll moves it.
      BiosScrollUp(1, TextCell(cursor.column, cursor.row)[1], 0, 0, kRows - 1, kColumns - 1);
    }
  }
  SetBiosCursor(cursor.column, cursor.row);
}

void LookAtFrontEndKeys(FrontEnd* frontEnd) {
  frontEnd->KeyboardLook();
  frontEnd->PollKeys();
}

uint16_t BiosReadKey() {
  // Wait in steps of 20 ms of machine time: short enough to feel instant, long enough that a
  // program waiting at a prompt in real pace sleeps nearly all the time.
  const uint64_t step = SecondsToCounts(0.020);
  while (!BiosKeyAvailable()) AdvanceTime(step);
  const uint16_t key = g_keys.front();
  g_keys.pop_front();
  keyboard_state::g_keysWaiting = g_keys.size();
  EndFreeKeyPolls();  // the program has turned to the operator: a busy loop is over
  return key;
}

void KeyboardPush(uint8_t character, uint8_t scanCode) {
  // When the queue is full the new key is dropped and the older ones stay.
  if (g_keys.size() < kKeyboardBufferSize) g_keys.push_back(uint16_t(character | (scanCode << 8)));
  keyboard_state::g_keysWaiting = g_keys.size();
}

void ClearKeyboard() {
  g_keys.clear();
  keyboard_state::g_keysWaiting = 0;
}
size_t KeyboardBufferCount() { return g_keys.size(); }

}  // namespace machine

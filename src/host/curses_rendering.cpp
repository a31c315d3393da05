// The terminal's screen (ncursesw): the text adapter's 80 x 25 cells are drawn at the top left
// with their CP437 glyphs (Unicode under a UTF-8 locale, ASCII look-alikes otherwise), the
// sixteen foreground and eight background colours and blink. A graphics screen (CGA 640 x 200,
// Hercules 720 x 348) is drawn in Unicode braille, 2 x 4 dots a cell, scaled down to the
// terminal: every lit pixel lights the dot it falls into, so a one-pixel trace never disappears.
// Lines of text that the program drew into the bitmap are recognised by their glyphs and shown
// as real characters, so labels stay readable at 80 x 25.
#define NCURSES_WIDECHAR 1
#include "host/curses_rendering.h"

#include <ncursesw/curses.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/screen_dump.h"
#include "machine/video.h"

namespace host {
namespace {

constexpr int kColumns = 80, kRows = 25;

// Colours: the PC's colour numbers in the order of the ANSI palette.

constexpr short kAnsiOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pair of a foreground and background; light grey on black is pair 0, the terminal's
// own, so that 64 pairs are enough for eight colours and 128 for sixteen.
short PairOf(ColourDepth colours, int fg, int bg) {
  return short(bg * (colours == ColourDepth::Sixteen ? 16 : 8) + (fg ^ 7));
}

// Colour text: low nibble foreground, bits 4-6 background, bit 7 blink. Monochrome text: the
// MDA meanings (70h inverse, foreground 1 underlined, bit 3 bright, 00h and 77h's relatives
// with no foreground invisible).
void CellStyle(ColourDepth colours, uint8_t attribute, bool mono, attr_t& attributes, short& pair) {
  attributes = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  if (mono) {
    pair = 0;  // light grey on black
    if ((fg & 7) == 0 && bg != 0) attributes |= A_REVERSE;
    if ((fg & 7) == 1) attributes |= A_UNDERLINE;
    if (fg & 8) attributes |= A_BOLD;
    return;
  }
  switch (colours) {
    case ColourDepth::Sixteen:
      pair = PairOf(colours, fg, bg);
      break;
    case ColourDepth::Eight:
      pair = PairOf(colours, fg & 7, bg);
      if (fg & 8) attributes |= A_BOLD;
      break;
    case ColourDepth::None:
      pair = 0;
      if (bg > (fg & 7)) attributes |= A_REVERSE;
      if (fg & 8) attributes |= A_BOLD;
      break;
  }
}

}  // namespace

void CursesRenderer::SetUp(bool utf8) {
  utf8_ = utf8;
  if (has_colors()) {
    start_color();
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colours_ = ColourDepth::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = ColourDepth::Eight;
    }
    const int foregrounds = colours_ == ColourDepth::Sixteen ? 16 : 8;
    if (colours_ != ColourDepth::None) {
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < foregrounds; ++fg)
          if (const short pair = PairOf(colours_, fg, bg); pair != 0)
            init_pair(pair, short(kAnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0)), kAnsiOfPc[bg]);
    }
  }
}

void CursesRenderer::Draw() {
  erase();
  if (COLS < kColumns || LINES < kRows) {
    RenderTooSmall();
  } else if (GraphicsOnScreen()) {
    RenderGraphics();
  } else {
    RenderText();
  }
  refresh();
}

void CursesRenderer::ShowCursor(bool visible) {
  if (cursorShown_ == int(visible)) return;
  cursorShown_ = int(visible);
  curs_set(visible ? 1 : 0);
}

void CursesRenderer::RenderTooSmall() {
  ShowCursor(false);
  // Short lines, so that the request is whole in a terminal of 40 columns.
  const std::string lines[] = {"TALVO needs a terminal of", "at least 80 x 25 characters.",
                               "This one is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ":",
                               "please make it larger.", "(The program keeps running.)"};
  const int top = LINES / 2 - 2;
  for (int i = 0; i < 5; ++i) {
    const std::string& text = lines[i];
    const int width = int(text.size()) < COLS ? int(text.size()) : COLS;
    mvaddnstr(top + i < 0 ? 0 : top + i, (COLS - width) / 2, text.c_str(), width);
  }
}

void CursesRenderer::RenderText() {
  const uint16_t segment = machine::TextSegment();
  const bool mono = machine::CurrentDisplayMode() == machine::DisplayMode::MonoText;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const uint16_t offset = uint16_t((row * kColumns + column) * 2);
      const uint8_t ch = machine::VideoPeek(segment, offset);
      const uint8_t attribute = machine::VideoPeek(segment, uint16_t(offset + 1));
      attr_t attributes;
      short pair;
      CellStyle(colours_, attribute, mono, attributes, pair);
      wchar_t text[2] = {wchar_t(utf8_ ? Cp437ToUnicode(ch) : char32_t(uint8_t(Cp437ToAscii(ch)))), 0};
      if (mono && (attribute & 0x77) == 0) text[0] = L' ';
      cchar_t cell;
      setcchar(&cell, text, attributes, pair, nullptr);
      mvadd_wch(row, column, &cell);
    }
  }
  const machine::CursorPosition cursor = machine::BiosCursor();
  ShowCursor(true);
  move(cursor.row, cursor.column);
}

void CursesRenderer::RenderGraphics() {
  ShowCursor(false);
  Bitmap bitmap = ScreenBitmap();
  const std::vector<GraphicsLabel> labels = TakeLabels(bitmap);
  // On a terminal too narrow for the Hercules card's 720 pixels, show the 640-pixel drawing area
  // centred in it (the displays never draw outside it), so that labels map onto whole cells.
  int firstX = 0, width = bitmap.width;
  if (bitmap.width == 720 && COLS * 2 < 720) firstX = 40, width = 640;
  const int dotsX = COLS * 2 < width ? COLS * 2 : width;
  const int dotsY = LINES * 4 < bitmap.height ? LINES * 4 : bitmap.height;
  const int cellsX = (dotsX + 1) / 2, cellsY = (dotsY + 3) / 4;
  const int left = (COLS - cellsX) / 2, top = (LINES - cellsY) / 2;
  const std::vector<uint8_t> cells = BrailleCells(bitmap, firstX, width, dotsX, dotsY);
  attr_t attributes;
  short pair;
  CellStyle(colours_, 0x0F, false, attributes, pair);
  attrset(attributes | COLOR_PAIR(pair));
  for (int cy = 0; cy < cellsY; ++cy) {
    for (int cx = 0; cx < cellsX; ++cx) {
      const uint8_t dots = cells[size_t(cy) * size_t(cellsX) + size_t(cx)];
      if (dots == 0) continue;
      if (utf8_) {
        const wchar_t text[2] = {wchar_t(0x2800 + dots), 0};
        mvaddwstr(top + cy, left + cx, text);
      } else {
        const bool upper = dots & 0x1B, lower = dots & 0xE4;
        mvaddch(top + cy, left + cx, upper && lower ? ':' : upper ? '\'' : '.');
      }
    }
  }
  for (const GraphicsLabel& label : labels) {
    const int x = label.x - firstX;
    if (x < 0 || x >= width) continue;
    const int column = left + (x * dotsX / width) / 2;
    const int row = top + ((label.y + 4) * dotsY / bitmap.height) / 4;
    const int room = COLS - column;
    if (room > 0) mvaddnstr(row, column, label.text.c_str(), int(label.text.size()) < room ? int(label.text.size()) : room);
  }
  attrset(A_NORMAL);
}

}  // namespace host

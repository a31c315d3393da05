// What the active display adapter shows, read from video memory: the text screen as UTF-8 lines
// or the graphics bitmap. Used by the screen dumps and the terminal's graphics view.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A one-bit image, rows of width/8 bytes, the leftmost pixel in bit 7; a set bit is lit.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
  int BytesPerRow() const { return width / 8; }
  bool Pixel(int x, int y) const {
    return (bits[size_t(y) * size_t(BytesPerRow()) + size_t(x / 8)] >> (7 - x % 8)) & 1;
  }
};

// True when a graphics mode is on screen (CGA 640 x 200 or Hercules 720 x 348).
bool GraphicsOnScreen();
// The bitmap on screen: CGA 640 x 200 from the two banks at B800h, Hercules 720 x 348 from the
// four banks of page 0 at B000h. Empty (0 x 0) in a text mode.
Bitmap ScreenBitmap();
// The 25 rows of the text screen, each the 80 characters of its row in UTF-8 and a newline.
std::string TextScreenUtf8();
// A binary PBM (P4) image; a lit pixel is a 1 bit, which image viewers show in black.
std::string PbmImage(const Bitmap& bitmap);

// A line of text that the program drew into the bitmap with the 8 x 8 font.
struct GraphicsLabel {
  int x = 0, y = 0;  // pixel position of the first glyph's top left corner
  std::string text;  // blanks between words included
};
// Finds the runs of at least two glyphs (a single blank cell allowed between them) on the text
// rows where the program writes (CGA: every 8 lines; Hercules: every 13 lines and line 340),
// and takes their pixels out of the bitmap. An inverted scan line running through the text is
// seen through and stays lit.
std::vector<GraphicsLabel> TakeLabels(Bitmap& bitmap);

// Braille cells (2 x 4 dots each, bits as in U+2800) for the pixel columns [firstX, firstX +
// width) scaled to dotsX x dotsY dots: every lit pixel lights the dot it falls into, so a
// one-pixel trace stays visible however far the image is scaled down. Row-major,
// (dotsX + 1) / 2 cells a row, (dotsY + 3) / 4 rows.
std::vector<uint8_t> BrailleCells(const Bitmap& bitmap, int firstX, int width, int dotsX, int dotsY);

}  // namespace host

// Screen dumps: the text screen as 25 UTF-8 lines, a graphics screen as a PBM image.
#include "host/screen_dump.h"

#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "host/cp437.h"
#include "host/frontends.h"
#include "machine/video.h"

namespace host {

bool GraphicsOnScreen() {
  const machine::DisplayMode mode = machine::CurrentDisplayMode();
  return mode == machine::DisplayMode::CgaGraphics || mode == machine::DisplayMode::HerculesGraphics;
}

Bitmap ScreenBitmap() {
  Bitmap bitmap;
  const machine::DisplayMode mode = machine::CurrentDisplayMode();
  uint16_t segment;
  int banks, bytesPerRow;
  if (mode == machine::DisplayMode::CgaGraphics) {
    bitmap.width = 640, bitmap.height = 200, banks = 2, segment = machine::kCgaSegment;
  } else if (mode == machine::DisplayMode::HerculesGraphics) {
    bitmap.width = 720, bitmap.height = 348, banks = 4, segment = machine::kMonoSegment;
  } else {
    return bitmap;
  }
  bytesPerRow = bitmap.BytesPerRow();
  bitmap.bits.resize(size_t(bytesPerRow) * size_t(bitmap.height));
  for (int y = 0; y < bitmap.height; ++y) {
    // Line y lives in bank y mod banks (banks 2000h bytes apart), row y div banks of that bank.
    const int start = 0x2000 * (y % banks) + bytesPerRow * (y / banks);
    for (int b = 0; b < bytesPerRow; ++b)
      bitmap.bits[size_t(y) * size_t(bytesPerRow) + size_t(b)] =
          machine::VideoPeek(segment, uint16_t(start + b));
  }
  return bitmap;
}

std::string TextScreenUtf8() {
  std::string text;
  const uint16_t segment = machine::TextSegment();
  for (int row = 0; row < 25; ++row) {
    // A cell takes two bytes, the character and then its attribute, hence the factor 2: row 1,
    // column 0 is at offset 160. Attributes are left out of the dump.
    for (int column = 0; column < 80; ++column)
      text += Cp437ToUtf8(machine::VideoPeek(segment, uint16_t((row * 80 + column) * 2)));
    text += '\n';
  }
  return text;
}

// The rows go out unconverted because Bitmap already packs its pixels as P4 does, leftmost in the
// top bit. This relies on a width that is a multiple of 8.
std::string PbmImage(const Bitmap& bitmap) {
  std::string image = "P4\n" + std::to_string(bitmap.width) + " " + std::to_string(bitmap.height) + "\n";
  image.append(bitmap.bits.begin(), bitmap.bits.end());
  return image;
}

namespace {

// The printable glyphs of the 8 x 8 font by their eight rows, and a pixel column that no glyph
// uses (the spacing column): where a text line shows it lit, an inverted scan line runs through.
struct GlyphIndex {
  std::unordered_map<uint64_t, char> glyphs;
  uint8_t spacingBit = 0;  // 0: the font has no such column
};

// Built once, on the first call. A key holds the glyph's top row in its highest byte, the same
// order in which TakeLabels gathers screen bytes; the two must stay alike.
const GlyphIndex& Glyphs() {
  static const GlyphIndex index = [] {
    GlyphIndex built;
    uint8_t used = 0;
    for (int c = 33; c < 127; ++c) {
      const uint8_t* glyph = machine::RomFontGlyph(uint8_t(c));
      if (glyph == nullptr) continue;
      uint64_t key = 0;
      for (int i = 0; i < 8; ++i) {
        key = (key << 8) | glyph[i];
        used = uint8_t(used | glyph[i]);
      }
      // An all-zero key is kept out because it stands for a blank cell. When two characters share
      // a shape, emplace keeps the lower code.
      if (key != 0) built.glyphs.emplace(key, char(c));
    }
    // A column counts as spacing if no glyph lights it in any row; the right edge is tried before
    // the left. With neither free the bit stays 0 and no line is ever read as inverted.
    if (!(used & 0x01)) built.spacingBit = 0x01;
    else if (!(used & 0x80)) built.spacingBit = 0x80;
    return built;
  }();
  return index;
}

}  // namespace

// Works in two passes per text row: first each byte column is matched against the font as a cell
// of 8 x 8 pixels, then neighbouring matches are joined into labels and erased. Text that does not
// start on a byte boundary is not found.
std::vector<GraphicsLabel> TakeLabels(Bitmap& bitmap) {
  std::vector<int> rows;
  if (bitmap.width == 640) {
    for (int r = 0; r < 25; ++r) rows.push_back(8 * r);
  } else {
    for (int r = 0; r < 27; ++r) rows.push_back(13 * r);  // Hercules text rows are 13 lines apart
    rows.push_back(340);
  }
  const GlyphIndex& index = Glyphs();
  const int bytesPerRow = bitmap.BytesPerRow();
  auto byteAt = [&](int y, int b) -> uint8_t& {
    return bitmap.bits[size_t(y) * size_t(bytesPerRow) + size_t(b)];
  };
  std::vector<GraphicsLabel> labels;
  for (const int y : rows) {
    // An empty bitmap, as in a text mode, fails this test for every row and yields no labels.
    if (y + 8 > bitmap.height) continue;
    std::vector<char> cell(size_t(bytesPerRow), 0);  // 0: neither glyph nor blank
    std::vector<uint8_t> inverted(size_t(bytesPerRow), 0);  // bit i: line i read inverted
    for (int b = 0; b < bytesPerRow; ++b) {
      uint8_t lines = 0;
      uint64_t key = 0;
      for (int i = 0; i < 8; ++i) {
        uint8_t row = byteAt(y + i, b);
        // A lit spacing column means the line was inverted, so it is flipped back before matching.
        // A blank cell crossed by such a line reads FFh there, becomes 00h and still counts as
        // blank.
        if (row & index.spacingBit) {
          row = uint8_t(~row);
          lines = uint8_t(lines | (1 << i));
        }
        key = (key << 8) | row;
      }
      if (key == 0) {
        cell[size_t(b)] = ' ';
      } else if (auto it = index.glyphs.find(key); it != index.glyphs.end()) {
        cell[size_t(b)] = it->second;
      }
      inverted[size_t(b)] = lines;
    }
    for (int b = 0; b < bytesPerRow;) {
      if (cell[size_t(b)] == 0 || cell[size_t(b)] == ' ') {
        ++b;
        continue;
      }
      int end = b, count = 0;  // [b, end) holds the run
      for (int i = b; i < bytesPerRow; ++i) {
        const char c = cell[size_t(i)];
        if (c == 0) break;
        // A blank is kept just when a glyph follows it, so a run always ends on a glyph: R, X,
        // blank, O, N, blank, blank gives "RX ON".
        if (c == ' ' && (i + 1 >= bytesPerRow || cell[size_t(i + 1)] == 0 || cell[size_t(i + 1)] == ' ')) break;
        if (c != ' ') ++count;
        end = i + 1;
      }
      // A lone match may be part of a drawing that happens to look like a character, so it stays
      // in the bitmap.
      if (count >= 2) {
        labels.push_back({8 * b, y, std::string(&cell[size_t(b)], size_t(end - b))});
        // Inverted lines are put back as fully lit and the others as dark, which leaves the scan
        // line unbroken where the text was.
        for (int i = b; i < end; ++i)
          for (int k = 0; k < 8; ++k) byteAt(y + k, i) = (inverted[size_t(i)] >> k) & 1 ? 0xFF : 0x00;
      }
      b = end;
    }
  }
  return labels;
}

// The columns from firstX to firstX + width must lie within the bitmap, as nothing here clips
// them. Cell counts round up: 5 dots across need 3 cells, 5 dots down need 2 rows.
std::vector<uint8_t> BrailleCells(const Bitmap& bitmap, int firstX, int width, int dotsX, int dotsY) {
  const int cellsX = (dotsX + 1) / 2, cellsY = (dotsY + 3) / 4;
  std::vector<uint8_t> cells(size_t(cellsX) * size_t(cellsY), 0);
  if (width <= 0 || bitmap.height <= 0 || dotsX <= 0 || dotsY <= 0) return cells;
  // Braille dot bits by (column, row) inside the cell.
  static constexpr uint8_t kDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  // The column scaling is worked out once and reused for each line. Rounding down keeps it below
  // dotsX: with 720 pixels on 160 dots, x = 719 gives 159.
  std::vector<int> dotOfX(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) dotOfX[size_t(x)] = x * dotsX / width;
  const int bytesPerRow = bitmap.BytesPerRow();
  for (int y = 0; y < bitmap.height; ++y) {
    const int dy = y * dotsY / bitmap.height;
    uint8_t* cellRow = &cells[size_t(dy / 4) * size_t(cellsX)];
    const uint8_t* bits = &bitmap.bits[size_t(y) * size_t(bytesPerRow)];
    for (int x = firstX; x < firstX + width; ++x) {
      if (bits[x / 8] == 0) {
        // Moves to the last pixel of the byte, and the loop's increment then enters the next one:
        // from x = 10 to 15, then 16. This also holds when firstX is not a multiple of 8.
        x |= 7;  // the whole byte is dark
        continue;
      }
      if (!((bits[x / 8] >> (7 - x % 8)) & 1)) continue;
      const int dx = dotOfX[size_t(x - firstX)];
      // Dots are merged with OR, so pixels that share a cell add up. For dx = 3, dy = 5 the cell
      // is column 1, row 1, and the dot is kDot[1][1] = 10h.
      cellRow[dx / 2] |= kDot[dx & 1][dy & 3];
    }
  }
  return cells;
}

bool WriteScreenDump(const std::string& path) {
  const std::string content = GraphicsOnScreen() ? PbmImage(ScreenBitmap()) : TextScreenUtf8();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(content.data(), std::streamsize(content.size()));
  // Closed before the state is tested, because buffered data may not be written until then and a
  // full disk would otherwise go unreported.
  file.close();
  return bool(file);
}

}  // namespace host

// Graphics primitives on the colour adapter (mode 6 at B800h) and the Hercules card (B000h).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "displays/graphics.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

// Draws through the graphics routines and reads video memory back byte by byte to see which pixels
// were lit. The tests that draw set the global GraphicsAdapter first and then call OpenGraphics,
// which sets up ScanLineTable and GraphicsYMax for that adapter. Pixel works out addresses on its
// own, so a wrong table entry shows up as a pixel in the wrong place. GraphicsAdapter outlives a
// test, so tests that select the Hercules card set it back to 0 at their end.
enum Adapter : uint8_t { Cga = 0, Hercules = 2 };

// Where pixel (x, y) lives, computed from the adapters' memory layout, not from the table.
bool Pixel(int x, int y) {
  uint16_t segment, offset;
  if (GraphicsAdapter == 2) {
    segment = 0xB000;
    // Four interleaved banks of 8 KB with 90 bytes to a row; the 5 centres the 80-byte drawing
    // area in the row. Pixel (17, 5) is at 90 + 8192 + 5 + 2 = 8289.
    offset = uint16_t(90 * (y / 4) + 8192 * (y % 4) + 5 + x / 8);
  } else {
    segment = 0xB800;
    // Two banks, even lines in the first and odd lines in the second. Pixel (17, 3) is at 80 +
    // 8192 + 2 = 8274.
    offset = uint16_t(80 * (y / 2) + 8192 * (y % 2) + x / 8);
  }
  // The leftmost pixel of a byte is its top bit, so x = 17 reads bit 6.
  return (machine::VideoPeek(segment, offset) >> (7 - x % 8)) & 1;
}

std::vector<int> LitLinesInColumn(int x) {
  std::vector<int> lines;
  // GraphicsYMax belongs to the adapter opened last, so OpenGraphics must have run. Lines come out
  // in ascending order, which the comparisons with expected lists rely on.
  for (int y = 0; y <= GraphicsYMax; ++y)
    if (Pixel(x, y)) lines.push_back(y);
  return lines;
}

std::vector<uint8_t> Memory(uint16_t segment, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = machine::VideoPeek(segment, uint16_t(i));
  return bytes;
}

class GraphicsTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    // The adapter must be chosen before OpenGraphics, which reads it.
    GraphicsAdapter = GetParam();
    OpenGraphics();
  }
  void TearDown() override { GraphicsAdapter = 0; }
  bool OnHercules() const { return GetParam() == 2; }
};

INSTANTIATE_TEST_SUITE_P(BothAdapters, GraphicsTest, ::testing::Values(Cga, Hercules),
                         [](const auto& info) { return info.param == 2 ? "Hercules" : "Cga"; });

TEST(GraphicsLayout, ScanLineOffsetsOfBothAdapters) {
  test_support::ResetMachine();
  struct Case {
    uint8_t adapter;
    uint16_t line, offset;
  };
  const Case cases[] = {
      {Cga, 0, 0},           {Cga, 1, 0x2000},      {Cga, 2, 80},
      {Cga, 3, 0x2050},      {Cga, 199, 0x2000 + 80 * 99},
      {Hercules, 0, 5},      {Hercules, 1, 0x2005}, {Hercules, 2, 0x4005},
      {Hercules, 3, 0x6005}, {Hercules, 4, 95},     {Hercules, 347, 0x6005 + 90 * 86},
      {Hercules, 351, 0x6005 + 90 * 87},
  };
  for (const Case& c : cases) {
    GraphicsAdapter = c.adapter;
    OpenGraphics();
    EXPECT_EQ(ScanLineTable[c.line], c.offset) << "adapter " << int(c.adapter) << " line " << c.line;
  }
  GraphicsAdapter = Cga;
  OpenGraphics();
  EXPECT_EQ(GraphicsYMax, 199);
  EXPECT_EQ(machine::CurrentDisplayMode(), machine::DisplayMode::CgaGraphics);
  // The colour adapter leaves the lines it does not have as they were.
  EXPECT_EQ(ScanLineTable[347], 0x6005 + 90 * 86);
  GraphicsAdapter = Hercules;
  OpenGraphics();
  EXPECT_EQ(GraphicsYMax, 347);
  EXPECT_EQ(machine::CurrentDisplayMode(), machine::DisplayMode::HerculesGraphics);
  GraphicsAdapter = 0;
}

TEST_P(GraphicsTest, OpeningClearsTheBitmap) {
  const uint16_t segment = OnHercules() ? 0xB000 : 0xB800;
  const size_t size = OnHercules() ? 0x8000 : 0x4000;
  // A step of 7 shares no factor with the row lengths of 80 and 90 bytes, so the marks drift
  // across the columns. They also fall in the margins and in the unused bytes at the end of each
  // bank, which must be cleared as well.
  for (size_t i = 0; i < size; i += 7) machine::VideoPoke(segment, uint16_t(i), 0x5A);
  OpenGraphics();
  EXPECT_EQ(Memory(segment, size), std::vector<uint8_t>(size, 0));
  for (size_t i = 0; i < size; i += 7) machine::VideoPoke(segment, uint16_t(i), 0x5A);
  ClearGraphics();
  EXPECT_EQ(Memory(segment, size), std::vector<uint8_t>(size, 0));
}

TEST_P(GraphicsTest, SegmentsCoverBothEndsInEitherOrderAndClampToTheLastLine) {
  const int last = OnHercules() ? 347 : 199;
  struct Case {
    uint16_t x, y1, y2;
    int lo, hi;
  };
  // Line numbers are unsigned: 65535 is far below the screen, not -1, and is pulled up to the last
  // line. So 65535 to 0 lights the whole column, and 400 to 400 lights one pixel on the last line.
  // Each case has its own column, with dark neighbours, because nothing is cleared in between.
  const Case cases[] = {
      {17, 3, 10, 3, 10},          {27, 10, 3, 3, 10},          {37, 5, 5, 5, 5},
      {0, 0, 0, 0, 0},             {639, 7, 9, 7, 9},           {300, 400, 400, last, last},
      {310, 65535, 65535, last, last}, {320, 190, 65535, 190, last}, {330, 65535, 0, 0, last},
  };
  for (const Case& c : cases) {
    DrawColumnSegment(c.x, c.y1, c.y2);
    std::vector<int> expected;
    for (int y = c.lo; y <= c.hi; ++y) expected.push_back(y);
    EXPECT_EQ(LitLinesInColumn(c.x), expected) << "x " << c.x;
    // Only that one column is touched.
    if (c.x > 0) {
      // Column 0 has no left neighbour and column 639 no right one, hence the two conditions.
      EXPECT_TRUE(LitLinesInColumn(c.x - 1).empty()) << "x " << c.x;
    }
    if (c.x < 639) {
      EXPECT_TRUE(LitLinesInColumn(c.x + 1).empty()) << "x " << c.x;
    }
  }
}

TEST_P(GraphicsTest, DrawingIsExclusiveOr) {
  DrawColumnSegment(40, 20, 30);
  DrawColumnSegment(40, 20, 30);
  EXPECT_TRUE(LitLinesInColumn(40).empty()) << "the same segment twice erases it";

  DrawColumnSegment(41, 20, 30);
  DrawColumnSegment(41, 25, 35);
  std::vector<int> expected;
  for (int y = 20; y < 25; ++y) expected.push_back(y);
  for (int y = 31; y <= 35; ++y) expected.push_back(y);
  EXPECT_EQ(LitLinesInColumn(41), expected) << "the overlap goes dark";

  // A trace crossing an inverted scan line shows dark where it crosses.
  InvertScanLine(50);
  DrawColumnSegment(42, 45, 55);
  EXPECT_FALSE(Pixel(42, 50));
  EXPECT_TRUE(Pixel(42, 49));
  EXPECT_TRUE(Pixel(43, 50));
}

TEST_P(GraphicsTest, InvertScanLineLightsExactlyTheDrawingAreaAndTwiceRestores) {
  const uint16_t segment = OnHercules() ? 0xB000 : 0xB800;
  const size_t size = OnHercules() ? 0x8000 : 0x4000;
  for (const uint16_t y : {uint16_t(0), uint16_t(1), uint16_t(124), uint16_t(GraphicsYMax)}) {
    InvertScanLine(y);
    int lit = 0;
    for (int x = 0; x < 640; ++x) lit += Pixel(x, y);
    EXPECT_EQ(lit, 640) << "line " << y;
    size_t litBytes = 0;
    for (uint8_t b : Memory(segment, size)) litBytes += b != 0;
    // 640 pixels fill 80 bytes. With all 640 found lit above, a count of 80 proves that the
    // Hercules margins stay dark.
    EXPECT_EQ(litBytes, 80u) << "line " << y << ": nothing else changes";
    InvertScanLine(y);
    EXPECT_EQ(Memory(segment, size), std::vector<uint8_t>(size, 0)) << "line " << y;
  }
}

TEST_P(GraphicsTest, LinesBeyondTheScreenAreLeftOut) {
  const uint16_t segment = OnHercules() ? 0xB000 : 0xB800;
  const size_t size = OnHercules() ? 0x8000 : 0x4000;
  DrawColumnSegment(5, 10, 20);
  const std::vector<uint8_t> before = Memory(segment, size);
  // Segment B800h begins 8000h bytes above B000h, so a Hercules write running past its bitmap
  // could land in the other adapter's memory.
  const std::vector<uint8_t> otherSegment = Memory(OnHercules() ? 0xB800 : 0xB000, 0x4000);
  for (const uint16_t y : {uint16_t(GraphicsYMax + 1), uint16_t(348), uint16_t(351),
                           uint16_t(448), uint16_t(7457), uint16_t(65535)}) {
    InvertScanLine(y);
    EXPECT_EQ(Memory(segment, size), before) << "line " << y;
  }
  EXPECT_EQ(Memory(OnHercules() ? 0xB800 : 0xB000, 0x4000), otherSegment);
}

TEST(GraphicsText, HerculesGlyphsLandOnTheirRowsAndStayOnScreen) {
  test_support::ResetMachine();
  GraphicsAdapter = Hercules;
  OpenGraphics();
  const uint8_t* glyph = machine::RomFontGlyph('H');
  ASSERT_NE(glyph, nullptr);
  // Compares all 64 pixels, dark ones included. The glyph pointer is captured by reference, so
  // assigning another glyph further down changes what is looked for.
  auto glyphAt = [&](int x, int y) {
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 8; ++b)
        if (Pixel(x + b, y + i) != bool((glyph[i] >> (7 - b)) & 1)) return false;
    return true;
  };
  struct Case {
    int column, row;
    int x, y;
  };
  const Case cases[] = {{10, 26, 80, 338}, {12, 27, 96, 340}, {14, 40, 112, 340}, {3, 0, 24, 0}};
  for (const Case& c : cases) {
    HerculesDrawChar('H', c.column, c.row);
    EXPECT_TRUE(glyphAt(c.x, c.y)) << "row " << c.row;
  }
  // Stores, not exclusive-or: drawing again leaves the glyph.
  HerculesDrawChar('H', 10, 26);
  // With exclusive-or the second drawing would have erased the glyph.
  EXPECT_TRUE(glyphAt(80, 338));

  ClearGraphics();
  HerculesWrite("HI", 0, 1);
  EXPECT_TRUE(glyphAt(16, 13)) << "first character at pixel (16, 13)";
  glyph = machine::RomFontGlyph('I');
  EXPECT_TRUE(glyphAt(24, 13));

  // The label goes to the same place; GraphicsWrite draws nothing on this card.
  ClearGraphics();
  ShowGraphicsLabel("I");
  EXPECT_TRUE(glyphAt(16, 13));
  // Taken with the label already on screen, so that a change of any kind by GraphicsWrite would
  // show.
  const std::vector<uint8_t> before = Memory(0xB000, 0x8000);
  GraphicsCursor(1, 1);
  GraphicsWrite("HHHH");
  EXPECT_EQ(Memory(0xB000, 0x8000), before);
  EXPECT_EQ(Memory(0xB800, 0x4000), std::vector<uint8_t>(0x4000, 0));
  GraphicsAdapter = 0;
}

TEST(GraphicsText, ColourLabelIsDrawnAtTheTopLeftByTheBios) {
  test_support::ResetMachine();
  GraphicsAdapter = Cga;
  OpenGraphics();
  ShowGraphicsLabel("AB");
  for (int c = 0; c < 2; ++c) {
    const uint8_t* glyph = machine::RomFontGlyph(uint8_t('A' + c));
    // Each character cell is one byte wide, so a glyph row is compared as a whole byte: row 3 of
    // the B is at 80 + 8192 + 1.
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(machine::VideoPeek(0xB800, uint16_t(80 * (i / 2) + 8192 * (i % 2) + c)), glyph[i])
          << "char " << c << " row " << i;
  }
  // The cursor is left just after the second character.
  EXPECT_EQ(machine::BiosCursor().column, 2);
  EXPECT_EQ(machine::BiosCursor().row, 0);
}

TEST(GraphicsFont, PrintableGlyphsAreDistinctAndInk) {
  std::set<std::vector<uint8_t>> seen;
  for (int ch = 33; ch < 127; ++ch) {
    const uint8_t* glyph = machine::RomFontGlyph(uint8_t(ch));
    ASSERT_NE(glyph, nullptr) << ch;
    std::vector<uint8_t> rows(glyph, glyph + 8);
    EXPECT_NE(rows, std::vector<uint8_t>(8, 0)) << "code " << ch << " has no ink";
    // The insertion reports false when the same eight rows are already in the set.
    EXPECT_TRUE(seen.insert(rows).second) << "code " << ch << " repeats another glyph";
    // 0x81 picks the leftmost and rightmost pixels; keeping both dark leaves a gap between
    // neighbouring characters.
    for (uint8_t row : rows) EXPECT_EQ(row & 0x81, 0) << "code " << ch << " touches the cell edge";
  }
  EXPECT_EQ(std::vector<uint8_t>(machine::RomFontGlyph(' '), machine::RomFontGlyph(' ') + 8),
            std::vector<uint8_t>(8, 0));
  // Codes without a glyph give a null pointer, so it has to be checked before the rows are read.
  EXPECT_EQ(machine::RomFontGlyph(128), nullptr);
}

}  // namespace

// Screen dumps and the terminal's view of the screen: CP437 to Unicode and ASCII, the text dump,
// the PBM of both graphics adapters, the braille scaling and the labels found in a bitmap.
#include "host/screen_dump.h"

#include <gtest/gtest.h>

#include "displays/graphics.h"
#include "host/cp437.h"
#include "host/frontends.h"
#include "machine/bios.h"
#include "machine/video.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

TEST(Cp437, EveryCodeRoundTripsThroughUnicode) {
  for (int code = 1; code < 256; ++code) {
    const auto back = host::UnicodeToCp437(host::Cp437ToUnicode(uint8_t(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
    const char ascii = host::Cp437ToAscii(uint8_t(code));
    EXPECT_TRUE(ascii >= 32 && ascii < 127) << code;
  }
}

TEST(Cp437, KnownGlyphs) {
  const struct {
    uint8_t code;
    const char* utf8;
    char ascii;
  } cases[] = {
      {0x00, " ", ' '},          {'A', "A", 'A'},           {0x01, "\u263A", 'o'},
      {0x82, "\u00E9", 'e'},     {0xB3, "\u2502", '|'},     {0xC4, "\u2500", '-'},
      {0xC9, "\u2554", '+'},     {0xCD, "\u2550", '='},     {0xDB, "\u2588", '#'},
      {0xB0, "\u2591", '.'},     {0xE1, "\u00DF", 'B'},     {0xF8, "\u00B0", 'o'},
      {0x7F, "\u2302", '^'},     {0xFE, "\u25A0", '#'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_STREQ(host::Cp437ToUtf8(c.code), c.utf8);
    EXPECT_EQ(host::Cp437ToAscii(c.code), c.ascii);
  }
}

class ScreenDumpTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetMachine(); }
  static void SetPixel(uint16_t segment, int offset, int bit) {
    machine::VideoPoke(segment, uint16_t(offset),
                       uint8_t(machine::VideoPeek(segment, uint16_t(offset)) | (0x80 >> bit)));
  }
};

TEST_F(ScreenDumpTest, TextDumpIs25LinesOf80Characters) {
  machine::BiosSetVideoMode(3);
  const uint16_t segment = machine::TextSegment();
  machine::VideoPoke(segment, 0, 0xC9);
  machine::VideoPoke(segment, 2, 'A');
  machine::VideoPoke(segment, 4, 0);
  machine::VideoPoke(segment, uint16_t((24 * 80 + 79) * 2), 0x82);
  const std::string text = host::TextScreenUtf8();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(start, text.size());  // the last line ends in a newline too
  EXPECT_EQ(lines[0].substr(0, 6), "\u2554A  ");
  EXPECT_EQ(lines[0].size(), 79u + 3u);  // one three-byte character, 79 one-byte ones
  EXPECT_EQ(lines[24], std::string(79, ' ') + "\u00E9");
}

TEST_F(ScreenDumpTest, CgaBitmapReadsBothBanks) {
  machine::BiosSetVideoMode(6);
  SetPixel(machine::kCgaSegment, 0, 3);                     // (3, 0): even bank
  SetPixel(machine::kCgaSegment, 0x2000, 5);                // (5, 1): odd bank
  SetPixel(machine::kCgaSegment, 0x2000 + 80 * 99 + 79, 7);  // (639, 199)
  const host::Bitmap bitmap = host::ScreenBitmap();
  ASSERT_EQ(bitmap.width, 640);
  ASSERT_EQ(bitmap.height, 200);
  EXPECT_TRUE(bitmap.Pixel(3, 0));
  EXPECT_TRUE(bitmap.Pixel(5, 1));
  EXPECT_TRUE(bitmap.Pixel(639, 199));
  EXPECT_FALSE(bitmap.Pixel(3, 1));
  EXPECT_FALSE(bitmap.Pixel(5, 2));
  const std::string pbm = host::PbmImage(bitmap);
  ASSERT_EQ(pbm.substr(0, 11), "P4\n640 200\n");
  ASSERT_EQ(pbm.size(), 11u + 80u * 200u);
  EXPECT_EQ(uint8_t(pbm[11]), 0x10);
  EXPECT_EQ(uint8_t(pbm[11 + 80]), 0x04);
  EXPECT_EQ(uint8_t(pbm.back()), 0x01);
}

TEST_F(ScreenDumpTest, HerculesBitmapReadsFourBanksOfPageZero) {
  GraphicsAdapter = 2;
  OpenGraphics();
  DrawColumnSegment(0, 6, 6);      // drawing x 0 is pixel 40 of the 720-pixel line
  DrawColumnSegment(639, 347, 347);
  GraphicsAdapter = 0;
  const host::Bitmap bitmap = host::ScreenBitmap();
  ASSERT_EQ(bitmap.width, 720);
  ASSERT_EQ(bitmap.height, 348);
  EXPECT_TRUE(bitmap.Pixel(40, 6));
  EXPECT_TRUE(bitmap.Pixel(679, 347));
  int lit = 0;
  for (int y = 0; y < 348; ++y)
    for (int x = 0; x < 720; ++x) lit += bitmap.Pixel(x, y);
  EXPECT_EQ(lit, 2);
  EXPECT_EQ(host::PbmImage(bitmap).substr(0, 11), "P4\n720 348\n");
}

TEST_F(ScreenDumpTest, DumpFollowsTheModeOnScreen) {
  const std::string dir = test_support::UseTempDosDirectory();
  machine::BiosSetVideoMode(6);
  ASSERT_TRUE(host::WriteScreenDump(dir + "/g.pbm"));
  machine::BiosSetVideoMode(3);
  ASSERT_TRUE(host::WriteScreenDump(dir + "/t.txt"));
  std::FILE* g = std::fopen((dir + "/g.pbm").c_str(), "rb");
  std::FILE* t = std::fopen((dir + "/t.txt").c_str(), "rb");
  ASSERT_TRUE(g && t);
  char head[3] = {};
  EXPECT_EQ(std::fread(head, 1, 2, g), 2u);
  EXPECT_STREQ(head, "P4");
  std::fseek(t, 0, SEEK_END);
  EXPECT_EQ(std::ftell(t), 25 * 81);
  std::fclose(g);
  std::fclose(t);
  EXPECT_FALSE(host::WriteScreenDump("/nonexistent/dir/screen.txt"));
}

TEST_F(ScreenDumpTest, OnePixelTraceSurvivesScalingDown) {
  machine::BiosSetVideoMode(6);
  for (int y = 0; y < 200; ++y) SetPixel(machine::kCgaSegment, 0x2000 * (y % 2) + 80 * (y / 2) + 40, 1);  // x 321
  SetPixel(machine::kCgaSegment, 80 * 50 + 1, 0);  // a single dot at (8, 100)
  const host::Bitmap bitmap = host::ScreenBitmap();
  // 80 x 25 cells: 160 x 100 dots, four pixels across and two down per dot.
  const std::vector<uint8_t> cells = host::BrailleCells(bitmap, 0, 640, 160, 100);
  ASSERT_EQ(cells.size(), 80u * 25u);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(cells[size_t(row * 80 + 40)], 0x47) << row;  // left column of dots
  EXPECT_EQ(cells[size_t(12 * 80 + 1)], 0x04);  // dot (2, 50): cell (1, 12), left column, third row
  int lit = 0;
  for (uint8_t c : cells) lit += c != 0;
  EXPECT_EQ(lit, 25 + 1);
  // Full resolution: one dot per pixel.
  const std::vector<uint8_t> full = host::BrailleCells(bitmap, 0, 640, 640, 200);
  EXPECT_EQ(full[size_t(25 * 320 + 4)], 0x01);  // (8, 100): cell (4, 25), first column, first row
}

TEST_F(ScreenDumpTest, LabelsAreFoundThroughAnInvertedLine) {
  GraphicsAdapter = 0;
  OpenGraphics();
  ShowGraphicsLabel("Centre  1200 Hz");
  InvertScanLine(3);                // a line through the middle of the text
  DrawColumnSegment(300, 0, 199);   // a trace far from the text
  host::Bitmap bitmap = host::ScreenBitmap();
  const std::vector<host::GraphicsLabel> labels = host::TakeLabels(bitmap);
  ASSERT_EQ(labels.size(), 2u);  // two blanks end a label
  EXPECT_EQ(labels[0].text, "Centre");
  EXPECT_EQ(labels[0].x, 0);
  EXPECT_EQ(labels[0].y, 0);
  EXPECT_EQ(labels[1].text, "1200 Hz");
  EXPECT_EQ(labels[1].x, 64);
  // The text is gone from the bitmap; the inverted line and the trace stay.
  for (int x = 0; x < 640; ++x) {
    EXPECT_EQ(bitmap.Pixel(x, 3), x != 300) << x;  // the trace crosses the line
    EXPECT_FALSE(bitmap.Pixel(x, 2) && x != 300) << x;
  }
  EXPECT_TRUE(bitmap.Pixel(300, 100));
}

}  // namespace

// Screen dumps: the text screen as 25 UTF-8 lines, a graphics screen as a PBM image.
#include "host/screen_dump.h"

#include <cstdio>
#include <fstream>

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
    for (int column = 0; column < 80; ++column)
      text += Cp437ToUtf8(machine::VideoPeek(segment, uint16_t((row * 80 + column) * 2)));
    text += '\n';
  }
  return text;
}

std::string PbmImage(const Bitmap& bitmap) {
  std::string image = "P4\n" + std::to_string(bitmap.width) + " " + std::to_string(bitmap.height) + "\n";
  image.append(bitmap.bits.begin(), bitmap.bits.end());
  return image;
}

bool WriteScreenDump(const std::string& path) {
  const std::string content = GraphicsOnScreen() ? PbmImage(ScreenBitmap()) : TextScreenUtf8();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(content.data(), std::streamsize(content.size()));
  file.close();
  return bool(file);
}

}  // namespace host

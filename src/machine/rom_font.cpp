#include "machine/video.h"

namespace machine {
namespace {
const uint8_t kBlank[8] = {};
}
// Placeholder until the glyphs are drawn.
const uint8_t* RomFontGlyph(uint8_t ch) { return ch < 128 ? kBlank : nullptr; }
}  // namespace machine

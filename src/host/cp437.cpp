// Code page 437 to Unicode and back, and the ASCII look-alikes for terminals without Unicode.
#include "host/cp437.h"

#include <array>

namespace host {
namespace {

// The PC's symbols for the codes 0 to 31 (0 is a blank cell).
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Codes 128 to 255: accented letters, box drawing, blocks, Greek and mathematical signs.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Indexed by the code itself, in step with kLow, so a glyph changed there needs its look-alike
// changed here at the same place.
constexpr char kAsciiLow[] = " oov***.#o#mfdd*><|!PS_|^v><L-^v";
// Indexed by code - 128, sixteen codes a row: E1h is index 97, row 6, place 1, which gives 'B' for
// the sharp s that kHigh holds there.
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    ".:#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// One more than 32 and 128 because sizeof counts the closing zero; a dropped or doubled character
// would shift all the look-alikes after it.
static_assert(sizeof kAsciiLow == 33 && sizeof kAsciiHigh == 129);

// All 256 glyphs encoded once, as zero-terminated strings. The array starts zeroed and at most
// four of the five bytes are filled, so the terminator is always there.
struct Utf8Table {
  std::array<std::array<char, 5>, 256> text{};
  Utf8Table() {
    for (int code = 0; code < 256; ++code) {
      std::string s;
      AppendUtf8(s, Cp437ToUnicode(uint8_t(code)));
      for (size_t i = 0; i < s.size() && i < 4; ++i) text[code][i] = s[i];
    }
  }
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return kHigh[code - 128];
}

const char* Cp437ToUtf8(uint8_t code) {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid
  // and must not be freed.
  static const Utf8Table table;
  return table.text[code].data();
}

char Cp437ToAscii(uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  if (code == 127) return '^';
  if (code < 128) return char(code);
  return kAsciiHigh[code - 128];
}

std::optional<uint8_t> UnicodeToCp437(char32_t character) {
  if (character < 127) return uint8_t(character);
  if (character == 0x2302) return uint8_t(127);
  // The upper half holds no character twice, so the first match is the only one.
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == character) return uint8_t(128 + i);
  // Starts at 1 because kLow[0] is a space, which has already returned as 32.
  for (int i = 1; i < 32; ++i)
    if (kLow[i] == character) return uint8_t(i);
  return std::nullopt;
}

// Each branch puts the top bits in the lead byte and six bits in each byte after it: 2302h becomes
// E2 8C 82.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// `position` must lie inside `text`, as the lead byte is read unchecked.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& position) {
  const auto lead = uint8_t(text[position]);
  int extra;
  char32_t value;
  if (lead < 0x80) {
    ++position;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    // A continuation byte (80h to BFh) or F8h and above cannot begin a character.
    ++position;
    return std::nullopt;
  }
  // The last byte needed is at position + extra, so a sequence cut off by the end of the text
  // counts as malformed.
  if (position + extra >= text.size()) {
    ++position;
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto next = uint8_t(text[position + i]);
    if ((next & 0xC0) != 0x80) {
      // Skipping just the lead lets the byte that broke the sequence be decoded next: C3 41 gives
      // nothing, then 'A'.
      ++position;
      return std::nullopt;
    }
    // For E2 8C 82 the value goes 2, 8Ch, 2302h.
    value = (value << 6) | (next & 0x3F);
  }
  position += size_t(extra) + 1;
  return value;
}

}  // namespace host

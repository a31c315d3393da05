// Code page 437, the character set of the PC's text screen, and its mapping to Unicode.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The Unicode character that code `code` shows on the PC screen (0 shows as a blank, the codes
// 1 to 31 and 127 as the PC's symbols).
char32_t Cp437ToUnicode(uint8_t code);
// The same character as UTF-8.
const char* Cp437ToUtf8(uint8_t code);
// A plain ASCII look-alike for terminals without Unicode: accents dropped, box lines as + - | =,
// shades and blocks as . : #.
char Cp437ToAscii(uint8_t code);
// The code that shows `character`, if code page 437 has it (control characters map to
// themselves, so a typed Tab stays 9).
std::optional<uint8_t> UnicodeToCp437(char32_t character);

// Appends the UTF-8 form of `character`.
void AppendUtf8(std::string& out, char32_t character);
// Decodes the character at `position` and moves past it; nothing for a malformed sequence
// (then `position` moves past one byte).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& position);

}  // namespace host

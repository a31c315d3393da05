// Compiles the readable message source into the binary catalogue: a 512-byte index of 256
// little-endian words (word 0 the length of the text block, word n the offset of message n)
// followed by the text block of length-prefixed strings.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Expects pos at the opening quote and appends the decoded bytes to out. Each false return sets
// error, which main relies on to tell a bad text from a bad number.
bool ParseText(const std::string& line, size_t pos, std::string& out, std::string& error) {
  if (pos >= line.size() || line[pos] != '"') {
    error = "expected a quoted text";
    return false;
  }
  for (size_t i = pos + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      const std::string rest = line.substr(i + 1);
      // Trailing blanks and a carriage return are accepted, so sources with CRLF line ends parse
      // too.
      if (rest.find_first_not_of(" \t\r") != std::string::npos) {
        error = "text after the closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      // \x takes exactly two characters as hex, so \x41 yields the single byte 0x41. After any
      // other backslash the next character is taken literally: \" gives a quote, and \n gives the
      // letter n, not a line break.
      if (e == 'x' && i + 2 < line.size()) {
        out.push_back(char(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(e);
      }
      continue;
    }
    out.push_back(c);
  }
  error = "missing closing quote";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: talvo-msgc SOURCE TALVO.MSG\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "talvo-msgc: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<int, std::string> messages;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t pos = start;
    int number = 0;
    while (pos < line.size() && isdigit(static_cast<unsigned char>(line[pos])))
      number = number * 10 + (line[pos++] - '0');
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::string text, error;
    // The number is tested before ParseText runs, so a bad number leaves error empty and selects
    // the general message below.
    if (pos == start || number < 1 || number > 255 || !ParseText(line, pos, text, error)) {
      std::cerr << argv[1] << ":" << lineNumber << ": "
                << (error.empty() ? "expected NUMBER (1..255) \"TEXT\"" : error) << "\n";
      return 1;
    }
    // Counts decoded bytes, not source characters, because the length prefix is a single byte.
    if (text.size() > 255) {
      std::cerr << argv[1] << ":" << lineNumber << ": text longer than 255 characters\n";
      return 1;
    }
    if (messages.count(number)) {
      std::cerr << argv[1] << ":" << lineNumber << ": message " << number << " given twice\n";
      return 1;
    }
    messages[number] = text;
  }
  // Offset 0 holds an empty string that every unused number points at.
  std::vector<uint8_t> block{0};
  uint16_t index[256] = {};
  for (const auto& [number, text] : messages) {
    // The map iterates in ascending number order, whatever the source order. If message 1 is "Hi",
    // it sits at offset 1 and fills three bytes, so the next starts at 4. At most 1 + 255 * 256 =
    // 65281 bytes arise, which fits 16 bits.
    index[number] = uint16_t(block.size());
    block.push_back(uint8_t(text.size()));
    block.insert(block.end(), text.begin(), text.end());
  }
  if (block.size() > 65535) {
    std::cerr << "talvo-msgc: text block larger than 65535 bytes\n";
    return 1;
  }
  // Slot 0 is free for the length because message numbers start at 1.
  index[0] = uint16_t(block.size());
  std::ofstream out(argv[2], std::ios::binary);
  for (uint16_t word : index) {
    // Writing the low byte first fixes the file's byte order regardless of the host's.
    out.put(char(word & 0xFF));
    out.put(char(word >> 8));
  }
  out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  // Flushing here brings out buffered write errors before success is returned; a failed open is
  // caught here as well.
  if (!out.flush()) {
    std::cerr << "talvo-msgc: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

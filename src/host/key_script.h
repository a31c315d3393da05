// Key scripts: key names, quoted strings, "wait S" and "dump FILE" items, # comments.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

struct KeyScriptItem {
  enum class Kind { Key, Wait, Dump } kind = Kind::Key;
  uint8_t character = 0;  // Key: the BIOS character (0 for extended keys)
  uint8_t scanCode = 0;   // Key: the BIOS scan code
  double seconds = 0;     // Wait
  std::string path;       // Dump
  int line = 0;
};

struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;  // message names the line
};

std::vector<KeyScriptItem> ParseKeyScript(const std::string& text);
std::vector<KeyScriptItem> LoadKeyScript(const std::string& path);

}  // namespace host

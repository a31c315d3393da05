// Key scripts: key names, quoted strings, "wait S" and "dump FILE" items, # comments.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct KeyScriptItem {
  enum class Kind { Key, Wait, Dump, Restart } kind = Kind::Key;  // Restart: CTRL-R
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
// Reads and parses a script file (also a FIFO or a device, read to its end); throws
// KeyScriptError for a directory or more than kKeyScriptLimit bytes.
inline constexpr size_t kKeyScriptLimit = size_t(16) << 20;
std::vector<KeyScriptItem> LoadKeyScript(const std::string& path);

// A key as the BIOS gives it: a character, or 0 and the scan code of an extended key.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scanCode = 0;
};
// The key of a script key name (F1, ALT-F2, PGDN, ...; any letter case).
std::optional<BiosKey> KeyByName(std::string_view name);
// The scan code of the key that types `character` on a US keyboard (0 when none does).
uint8_t ScanCodeOfCharacter(uint8_t character);

// Hands a script to the program as it looks at the keyboard: an item is given only once machine
// time has reached it (after the waits before it) and the program has taken the previous key, so
// that each key meets the screen it was written for. A dump item writes the screen at that look.
class KeyScriptPlayer {
 public:
  KeyScriptPlayer() = default;
  explicit KeyScriptPlayer(std::vector<KeyScriptItem> items) : items_(std::move(items)) {}
  // One look at the keyboard. Throws std::runtime_error when a dump cannot be written.
  void Look();
  // True once every item has been given, a final wait has passed and the program has taken the
  // last key.
  bool Finished() const;
  // Machine time before which a look gives nothing and Finished() stays false (a wait runs).
  uint64_t HeldUntil() const { return notBefore_; }

 private:
  void TakeWaits();
  std::vector<KeyScriptItem> items_;
  size_t next_ = 0;
  uint64_t notBefore_ = 0;  // machine time before which the next item is held back
};

}  // namespace host

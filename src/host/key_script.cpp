// Key scripts for headless runs and for a scripted start of a terminal run.
//
// One item or more per line, "#" starts a comment:
//   F1 .. F10, ALT-F1, ALT-F2, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, ENTER, ESC, SPACE,
//   BACKSPACE, TAB          one key press (names in any letter case)
//   "text"                  one key press per character; there is no escape character, so
//                           "C:\DATA" types seven keys
//   wait S                  the next item waits until S more seconds of machine time have passed
//   dump FILE               the screen is written to FILE when the program next looks for a key
//   CTRL-R                  the PC model's restart key: the input file starts again
#include "host/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "host/cp437.h"
#include "host/frontends.h"
#include "host/replay_input.h"
#include "machine/bios.h"
#include "machine/clock.h"

namespace host {
namespace {

struct NamedKey {
  const char* name;
  BiosKey key;
};

// Extended keys give character 0 and the scan code; the others their character and scan code.
constexpr NamedKey kNamedKeys[] = {
    {"F1", {0, 59}},      {"F2", {0, 60}},      {"F3", {0, 61}},       {"F4", {0, 62}},
    {"F5", {0, 63}},      {"F6", {0, 64}},      {"F7", {0, 65}},       {"F8", {0, 66}},
    {"F9", {0, 67}},      {"F10", {0, 68}},     {"ALT-F1", {0, 104}},  {"ALT-F2", {0, 105}},
    {"HOME", {0, 71}},    {"UP", {0, 72}},      {"PGUP", {0, 73}},     {"LEFT", {0, 75}},
    {"RIGHT", {0, 77}},   {"END", {0, 79}},     {"DOWN", {0, 80}},     {"PGDN", {0, 81}},
    {"ENTER", {13, 28}},  {"ESC", {27, 1}},     {"SPACE", {32, 57}},   {"BACKSPACE", {8, 14}},
    {"TAB", {9, 15}},
};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw KeyScriptError("line " + std::to_string(line) + ": " + what);
}

// Splits one line into words and quoted strings; a comment ends the line.
struct Token {
  std::string text;
  bool quoted = false;
};

std::vector<Token> Tokenize(const std::string& line, int lineNumber) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) Fail(lineNumber, "string without its closing quote");
      tokens.push_back({line.substr(i + 1, end - i - 1), true});
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
             line[end] != '#' && line[end] != '"')
        ++end;
      tokens.push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return tokens;
}

void AddString(std::vector<KeyScriptItem>& items, const std::string& text, int lineNumber) {
  size_t position = 0;
  while (position < text.size()) {
    const auto character = DecodeUtf8(text, position);
    const auto code = character ? UnicodeToCp437(*character) : std::nullopt;
    if (!code || *code == 0) Fail(lineNumber, "a character in the string has no key");
    KeyScriptItem item;
    item.kind = KeyScriptItem::Kind::Key;
    item.character = *code;
    item.scanCode = ScanCodeOfCharacter(*code);
    item.line = lineNumber;
    items.push_back(item);
  }
}

}  // namespace

std::optional<BiosKey> KeyByName(std::string_view name) {
  const std::string upper = Upper(name);
  for (const NamedKey& named : kNamedKeys)
    if (upper == named.name) return named.key;
  return std::nullopt;
}

uint8_t ScanCodeOfCharacter(uint8_t c) {
  static const struct {
    const char* plain;
    const char* shifted;
    uint8_t first;
  } kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 2},
      {"qwertyuiop[]", "QWERTYUIOP{}", 16},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
      {"zxcvbnm,./", "ZXCVBNM<>?", 44},
  };
  switch (c) {
    case 27: return 1;
    case 8: return 14;
    case 9: return 15;
    case 13: return 28;
    case ' ': return 57;
    case '\\':
    case '|': return 43;
    default: break;
  }
  if (c >= 1 && c <= 26) return ScanCodeOfCharacter(uint8_t('a' + c - 1));  // Ctrl-letter
  for (const auto& row : kRows) {
    if (const char* p = std::strchr(row.plain, c); p && c) return uint8_t(row.first + (p - row.plain));
    if (const char* p = std::strchr(row.shifted, c); p && c)
      return uint8_t(row.first + (p - row.shifted));
  }
  return 0;
}

std::vector<KeyScriptItem> ParseKeyScript(const std::string& text) {
  std::vector<KeyScriptItem> items;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
    const std::vector<Token> tokens = Tokenize(line, lineNumber);
    for (size_t t = 0; t < tokens.size(); ++t) {
      const Token& token = tokens[t];
      if (token.quoted) {
        AddString(items, token.text, lineNumber);
        continue;
      }
      const std::string word = Upper(token.text);
      KeyScriptItem item;
      item.line = lineNumber;
      if (word == "WAIT") {
        if (t + 1 >= tokens.size() || tokens[t + 1].quoted) Fail(lineNumber, "wait needs a number of seconds");
        const std::string& number = tokens[++t].text;
        char* end = nullptr;
        errno = 0;
        const double seconds = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0)
          Fail(lineNumber, "wait needs a number of seconds, not '" + number + "'");
        item.kind = KeyScriptItem::Kind::Wait;
        item.seconds = seconds;
      } else if (word == "CTRL-R") {
        item.kind = KeyScriptItem::Kind::Restart;
      } else if (word == "DUMP") {
        if (t + 1 >= tokens.size() || tokens[t + 1].text.empty()) Fail(lineNumber, "dump needs a file name");
        item.kind = KeyScriptItem::Kind::Dump;
        item.path = tokens[++t].text;
      } else if (const auto key = KeyByName(word)) {
        item.kind = KeyScriptItem::Kind::Key;
        item.character = key->character;
        item.scanCode = key->scanCode;
      } else {
        Fail(lineNumber, "unknown key name '" + token.text + "' (type text in double quotes)");
      }
      items.push_back(item);
    }
  }
  return items;
}

std::vector<KeyScriptItem> LoadKeyScript(const std::string& path) {
  auto failed = [](const std::string& why) { return KeyScriptError("cannot read the key script: " + why); };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw failed(std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    throw failed("it is a directory");
  }
  // Read to the end, whatever the file is (a FIFO, a device), but never more than the limit:
  // /dev/zero would fill the memory.
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      throw failed(std::strerror(error));
    }
    if (got == 0) break;
    if (text.size() + size_t(got) > kKeyScriptLimit) {
      close(fd);
      throw failed("it is larger than 16 MB");
    }
    text.append(chunk, size_t(got));
  }
  close(fd);
  return ParseKeyScript(text);
}

void KeyScriptPlayer::TakeWaits() {
  while (next_ < items_.size() && items_[next_].kind == KeyScriptItem::Kind::Wait) {
    notBefore_ = std::max(notBefore_, machine::Now()) + machine::SecondsToCounts(items_[next_].seconds);
    ++next_;
  }
}

void KeyScriptPlayer::Look() {
  TakeWaits();
  if (next_ >= items_.size() || machine::Now() < notBefore_) return;
  if (machine::KeyboardBufferCount() != 0) return;  // the program has not taken the last key yet
  const KeyScriptItem& item = items_[next_++];
  if (item.kind == KeyScriptItem::Kind::Key) {
    machine::KeyboardPush(item.character, item.scanCode);
  } else if (item.kind == KeyScriptItem::Kind::Restart) {
    RequestInputRestart();
  } else if (!WriteScreenDump(item.path)) {
    throw std::runtime_error("cannot write the screen dump " + item.path + " (key script line " +
                             std::to_string(item.line) + ")");
  }
  TakeWaits();  // a wait counts from the moment the item before it was given
}

bool KeyScriptPlayer::Finished() const {
  return next_ >= items_.size() && machine::Now() >= notBefore_ &&
         machine::KeyboardBufferCount() == 0;
}

}  // namespace host

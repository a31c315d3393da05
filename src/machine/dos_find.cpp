// Directory search (find first / find next) over a host folder, with DOS names.
//
// Find first takes a snapshot of the matching entries, sorted by DOS name after "." and ".."
// (which only subfolders have); find next hands them out one by one. There is no volume label.
#include <string>

#include "machine/dos.h"
#include "machine/dos_names.h"

namespace machine {

namespace {

// The 11-character form of a name or pattern, as in a DOS directory entry: eight characters
// of name and three of extension, padded with blanks; "*" fills the rest of its field with "?".
std::string ElevenCharacterForm(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
  std::string form(11, ' ');
  size_t dot = name.find('.');
  auto fill = [&form](const std::string& part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) form[start + j] = '?';
        return;
      }
      form[start + i] = part[i];
    }
  };
  fill(name.substr(0, dot), 0, 8);
  if (dot != std::string::npos) fill(name.substr(dot + 1), 8, 3);
  return form;
}

bool MatchesPattern(const std::string& patternForm, const std::string& dosName) {
  std::string form = ElevenCharacterForm(dosName);
  for (size_t i = 0; i < 11; ++i)
    if (patternForm[i] != '?' && patternForm[i] != form[i]) return false;
  return true;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace

bool DosFindFirst(const std::string& pattern, uint8_t attributeMask, DosSearchRecord& record) {
  record.pendingNames.clear();
  record.pendingAttributes.clear();
  record.pendingSizes.clear();
  record.next = 0;
  DosPath path = ParseDosPath(pattern, true);
  if (!path.valid || path.finalName.empty()) return false;
  std::string patternForm = ElevenCharacterForm(UpperAscii(path.finalName));
  // Hidden, system and directory entries are found only when the mask asks for them; other
  // entries always are.
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  auto offer = [&](const std::string& name, uint8_t attribute, uint32_t size) {
    if ((attribute & special & ~attributeMask) != 0) return;
    if (!MatchesPattern(patternForm, name)) return;
    record.pendingNames.push_back(name);
    record.pendingAttributes.push_back(attribute);
    record.pendingSizes.push_back(size);
  };
  std::vector<DosDirEntry> entries = ListDosDirectory(path.hostDir);
  if (!path.atRoot) {
    offer(".", kAttrDirectory, 0);
    offer("..", kAttrDirectory, 0);
  }
  for (const DosDirEntry& entry : entries) offer(entry.dosName, entry.attribute, entry.size);
  return DosFindNext(record);
}

bool DosFindNext(DosSearchRecord& record) {
  if (record.next >= record.pendingNames.size()) return false;
  record.name = record.pendingNames[record.next];
  record.attribute = record.pendingAttributes[record.next];
  record.size = record.pendingSizes[record.next];
  ++record.next;
  return true;
}

}  // namespace machine

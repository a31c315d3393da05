// Lists the working directory a screenful at a time: two header lines, then one line of 43
// characters per entry (name in a field of 14 after 9 blanks, then "<DIR>" or the size
// right-aligned in 20 columns), with a pause after every 23 lines.
//
// The end of the list is found as DOS programs found it: a search step that finds nothing
// leaves the record as it was, so the name repeats (or stays "$$$" when nothing was found).
#include "capture/directory_listing.h"

#include <cstdio>

#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "shell/main_menu.h"

namespace {

constexpr int LinesPerScreen = 23;
constexpr int MessageDirectoryOf = 2;
constexpr int MessagePressAnyKey = 3;
constexpr int MessageHeaderAfterPath = 4;

std::string EntryLine(const machine::DosSearchRecord& record) {
  std::string line(9, ' ');
  line += record.name;
  if (record.name.size() < 14) line.append(14 - record.name.size(), ' ');
  char size[32];
  if (record.attribute & machine::kAttrDirectory) {
    std::snprintf(size, sizeof size, "%20s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%20lu", static_cast<unsigned long>(record.size));
  }
  return line + size;
}

}  // namespace

void DirectoryListing() {
  machine::ClearScreen();
  int lineCount = 0;
  machine::DosSearchRecord record;
  record.name = "$$$";
  std::string previousName = "$$$";
  machine::DosFindFirst(WorkPath + "*.*", 0x3F, record);

  machine::WriteLine(GetMessage(MessageDirectoryOf) + WorkPath + GetMessage(MessageHeaderAfterPath));
  machine::WriteLine("");
  lineCount = 2;

  while (record.name != previousName) {
    previousName = record.name;
    machine::WriteLine(EntryLine(record));
    if (++lineCount == LinesPerScreen) {
      machine::WriteLine("");
      machine::WriteText(GetMessage(MessagePressAnyKey));
      ReadKeyCode();
      lineCount = 0;
      machine::ClearScreen();
    }
    machine::DosFindNext(record);
  }
  machine::WriteText(GetMessage(MessagePressAnyKey));
  ReadKeyCode();
}

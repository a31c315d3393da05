// Loading a text file into the capture buffer, by name or from the file picker.
//
// Text-file reading: a line ends at a CR, and an LF right after that CR belongs to the line
// end (an LF anywhere else is an ordinary character). The file ends at its physical end or at
// the first Ctrl-Z. Of a longer line only the first 255 characters count. Every line goes into
// the buffer followed by CR LF. A file larger than the buffer is cut at its end, and row 24
// says so.
#include "capture/load_text.h"

#include <vector>

#include "capture/capture_buffer.h"
#include "capture/save_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "settings/station_settings.h"
#include "shell/main_menu.h"

int16_t PickerColumn = 0;
int16_t PickerRow = 0;

namespace {

constexpr int MaxLineLength = 255;
constexpr uint8_t CtrlZ = 26;
constexpr int MessageCannotOpen = 1;
constexpr int MessageDirectoryOf = 2;
constexpr int MessageHeaderAfterPath = 4;
constexpr int MessageNoFilesOnPage = 5;
constexpr int MessagePickerHelp = 6;
constexpr int MessageLoading = 7;
constexpr int MessageNoEntries = 8;
constexpr int MessageLoadedOnly = 141;
constexpr int MessageBytesOf = 142;

// A text file read one character at a time, with the end at Ctrl-Z.
struct TextReader {
  int handle = -1;
  uint8_t buffer[512];
  long length = 0;
  long pos = 0;
};

// The next character without taking it; -1 at the end of the file.
int Peek(TextReader& reader) {
  if (reader.pos == reader.length) {
    reader.length = machine::DosRead(reader.handle, reader.buffer, sizeof reader.buffer);
    reader.pos = 0;
    if (reader.length <= 0) {
      reader.length = 0;
      return -1;
    }
  }
  const uint8_t c = reader.buffer[reader.pos];
  return c == CtrlZ ? -1 : c;
}

void Take(TextReader& reader) { ++reader.pos; }

// Reads one line into the buffer: its first 255 characters, then CR LF.
void AppendLine(TextReader& reader) {
  int kept = 0;
  for (int c = Peek(reader); c >= 0; c = Peek(reader)) {
    Take(reader);
    if (c == 13) {
      if (Peek(reader) == 10) Take(reader);
      break;
    }
    if (kept < MaxLineLength) {
      CaptureAppendBounded(uint8_t(c));
      ++kept;
    }
  }
  CaptureAppendBounded(13);
  CaptureAppendBounded(10);
}

void ClearStatusRow() {
  machine::MoveCursor(1, 25);
  machine::ClearToEndOfLine();
}

void ReportAndWait(int message) {
  ClearStatusRow();
  machine::WriteChar(7);
  machine::WriteText(GetMessage(message));
  ReadKeyCode();
}

// One page of the picker: up to 3 columns of 20 names, filled column by column.
constexpr int PickerColumns = 3;
constexpr int PickerRows = 20;
constexpr int PageSize = PickerColumns * PickerRows;

struct PickerPage {
  std::string names[PageSize];
  int count = 0;
};

bool HoldsName(const PickerPage& page, int column, int row) {
  if (column < 0 || row < 0 || column >= PickerColumns || row >= PickerRows) return false;
  return column * PickerRows + row < page.count;
}

void WriteNameField(const PickerPage& page, int column, int row) {
  machine::MoveCursor(10 + 17 * column, 3 + row);
  const std::string& name = page.names[column * PickerRows + row];
  for (size_t i = name.size(); i < 12; ++i) machine::WriteChar(' ');
  machine::WriteText(name);
}

void SetNormalColours() {
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
}

}  // namespace

void LoadTextFile(const std::string& name) {
  if (name.empty()) return;
  TextReader reader;
  reader.handle = machine::DosOpenRead(name);
  if (reader.handle < 0) {
    ErrorPrompt(GetMessage(MessageCannotOpen) + name + ".");
    return;
  }
  while (Peek(reader) >= 0 && CaptureFull == 0) AppendLine(reader);
  machine::DosClose(reader.handle);
  // A file the buffer cannot hold is cut at the buffer's end: say so, with what was kept.
  if (CaptureFull != 0) {
    ErrorPrompt(GetMessage(MessageLoadedOnly) + std::to_string(CaptureUsedBytes()) +
                GetMessage(MessageBytesOf) + name + ".");
  }
}

void FilePicker() {
  machine::ClearScreen();
  machine::DosSearchRecord record;
  bool haveEntry = machine::DosFindFirst(WorkPath + "*.*", 0x3F, record);
  if (!haveEntry) {
    ReportAndWait(MessageNoEntries);
    return;
  }

  for (;;) {
    machine::ClearScreen();
    machine::MoveCursor(1, 1);
    machine::WriteText(GetMessage(MessageDirectoryOf) + WorkPath + GetMessage(MessageHeaderAfterPath));

    PickerPage page;
    while (page.count < PageSize && haveEntry) {
      if ((record.attribute & machine::kAttrDirectory) == 0) {
        page.names[page.count] = record.name;
        WriteNameField(page, page.count / PickerRows, page.count % PickerRows);
        ++page.count;
      }
      haveEntry = machine::DosFindNext(record);
    }
    if (page.count == 0) {
      ReportAndWait(MessageNoFilesOnPage);
      return;
    }

    // The cursor always rests on a name of this page: the remembered cell when it holds one,
    // otherwise the page's last name.
    if (!HoldsName(page, PickerColumn, PickerRow)) {
      PickerColumn = int16_t((page.count - 1) / PickerRows);
      PickerRow = int16_t((page.count - 1) % PickerRows);
    }

    machine::MoveCursor(1, 25);
    machine::WriteText(GetMessage(MessagePickerHelp));

    for (;;) {
      machine::SetTextColour(BackColour);
      machine::SetBackgroundColour(15);
      WriteNameField(page, PickerColumn, PickerRow);
      SetNormalColours();
      const KeyCode key = ReadKeyCode();
      WriteNameField(page, PickerColumn, PickerRow);

      if (key == KeyUp) {
        if (PickerRow > 0) --PickerRow;
      } else if (key == KeyDown) {
        if (HoldsName(page, PickerColumn, PickerRow + 1)) ++PickerRow;
      } else if (key == KeyLeft) {
        if (PickerColumn > 0) --PickerColumn;
      } else if (key == KeyRight) {
        if (HoldsName(page, PickerColumn + 1, PickerRow)) ++PickerColumn;
      } else if (key == KeyEnter) {
        ClearStatusRow();
        machine::WriteText(GetMessage(MessageLoading));
        LoadTextFile(WorkPath + page.names[PickerColumn * PickerRows + PickerRow]);
        return;
      } else if (key == KeyEsc) {
        return;
      } else {
        machine::WriteChar(7);
        if (key == KeySpace) {
          if (!haveEntry) return;
          break;  // next page
        }
      }
    }
  }
}

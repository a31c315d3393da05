// Pages the capture buffer on the text screen, 23 lines a page, with a status row on row 25.
//
// After PgDn the next page goes on below the last text. When a page ends with the cursor on
// row 25 (from the second page on the text has scrolled down to there), the screen is scrolled
// up one more row first, so that the status row never covers text and every page ends the way
// the first one does: text on the rows above, the cursor on row 24 or above.
#include "capture/buffer_viewer.h"

#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "machine/console.h"
#include "settings/station_settings.h"

namespace {

constexpr int LinesPerPage = 23;
constexpr int MaxPageNumber = 150;
constexpr int MessagePageBefore = 97;
constexpr int MessagePageAfter = 98;
constexpr int MessageEndOfBuffer = 99;

struct ReadPosition {
  int block = 0;
  int offset = 0;
};

ReadPosition PageStarts[MaxPageNumber + 1];

void SetNormalColours() {
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
}

}  // namespace

void BufferViewer() {
  SetNormalColours();
  machine::ClearScreen();
  ReadPosition pos;
  int lineCount = 0;
  int pageNumber = 0;
  PageStarts[0] = pos;

  KeyCode key = 0;
  while (key != KeyEsc && key != KeyF10) {
    const bool before = pos.block < CaptureBlock || (pos.block == CaptureBlock && pos.offset < CapturePos);
    if (before && pos.block < CaptureBlockCount) {
      const uint8_t c = CaptureBlockTable[pos.block][pos.offset];
      if (c >= 32 && machine::CursorColumn() == 79) {
        machine::WriteChar(13);
        machine::WriteChar(10);
        ++lineCount;
      }
      machine::WriteChar(c);
      if (c == 10) ++lineCount;
      if (++pos.offset == CaptureBlockSize) {
        pos.offset = 0;
        ++pos.block;
      }
    }
    const bool atEnd = (pos.offset >= CapturePos && pos.block >= CaptureBlock) || pos.block >= CaptureBlockCount;
    if (lineCount < LinesPerPage && !atEnd) continue;

    lineCount = 0;
    if (pageNumber < MaxPageNumber) ++pageNumber;
    PageStarts[pageNumber] = pos;

    // Keep row 25 free for the status row; the next page goes on where the text stopped.
    if (machine::CursorRow() == 25) machine::WriteChar(10);
    const int resumeColumn = machine::CursorColumn();
    const int resumeRow = machine::CursorRow() == 25 ? 24 : machine::CursorRow();

    machine::MoveCursor(1, 25);
    machine::SetTextColour(BackColour);
    machine::SetBackgroundColour(7);
    if (!atEnd) {
      machine::WriteText(GetMessage(MessagePageBefore));
      machine::WriteNumber(pageNumber, 2);
      machine::WriteText(GetMessage(MessagePageAfter));
    } else {
      machine::WriteText(GetMessage(MessageEndOfBuffer));
    }

    for (;;) {
      key = ReadKeyCode();
      if (key == KeyF10 || key == KeyPgUp || key == KeyEsc || key == KeyHome) break;
      if (key == KeyPgDn && !atEnd) break;
    }

    machine::MoveCursor(1, 25);
    SetNormalColours();
    machine::ClearToEndOfLine();

    if (key == KeyHome) {
      pageNumber = 0;
      pos = ReadPosition();
      machine::MoveCursor(1, 1);
      machine::ClearScreen();
    } else if (key == KeyPgUp) {
      pageNumber -= 2;
      if (pageNumber < 0) {
        pageNumber = 0;
        machine::WriteChar(7);
      }
      pos = PageStarts[pageNumber];
      machine::ClearScreen();
    } else if (key == KeyPgDn) {
      machine::MoveCursor(resumeColumn, resumeRow);
    }
  }
}

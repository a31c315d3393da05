// The character sink: the one road of every received character to the scrolling text area
// (rows 2 to 24), the printer echo and the capture buffer.
#include "decoding/character_sink.h"

#include "capture/capture_buffer.h"
#include "decoding/cw_receive.h"
#include "decoding/fsk_receive.h"
#include "machine/bios.h"
#include "machine/console.h"
#include "settings/station_settings.h"

uint8_t PrinterEcho = 0;
uint8_t CaptureOn = 0;
ReceiveScreen ActiveReceiveScreen = ReceiveScreen::None;

namespace {

constexpr uint8_t PrinterTimeOut = 0x01;
constexpr int StatusRow = 25;
constexpr int LastTextRow = 24;

void RedrawActiveStatus() {
  switch (ActiveReceiveScreen) {
    case ReceiveScreen::Fsk:
      DrawFskStatus();
      break;
    case ReceiveScreen::Cw:
      DrawCwStatus();
      break;
    case ReceiveScreen::None:
      break;
  }
}

}  // namespace

void ScrollTextArea(int left, int top, int right, int bottom) {
  // The BIOS scroll fills the new line with light grey on black; OutputChar clears it again
  // in the current colours.
  machine::BiosScrollUp(1, 0x07, uint8_t(top), uint8_t(left), uint8_t(bottom), uint8_t(right));
}

void OutputChar(uint8_t ch) {
  machine::WriteChar(ch);
  if (machine::CursorRow() == StatusRow) {
    ScrollTextArea(0, 1, 79, 23);
    const int column = machine::CursorColumn();
    machine::MoveCursor(1, LastTextRow);
    machine::ClearToEndOfLine();
    machine::MoveCursor(column, LastTextRow);
  }
  if (PrinterEcho == 1) {
    const uint8_t status = machine::BiosPrintChar(StationSettings.PrinterPort, ch);
    if ((status & PrinterTimeOut) != 0) {
      machine::WriteChar(7);
      PrinterEcho = 0;
      RedrawActiveStatus();
    }
  }
  if (CaptureOn == 1) {
    const uint8_t wasFull = CaptureFull;
    CaptureAppend(ch);
    if (wasFull == 0 && CaptureFull == 1) {
      // The first character the buffer could not keep: say so once, with a beep and the
      // capture label of the status line.
      machine::WriteChar(7);
      RedrawActiveStatus();
    }
  }
}

// The FSK receive screen for Baudot, ASCII and AMTOR: clock header on row 1, text on rows 2
// to 24, the function-key status line on row 25, and the loop that drains the receive ring
// through the decoder of the current mode.
#include "decoding/fsk_receive.h"

#include <iterator>
#include <string>

#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "console/text_snapshot.h"
#include "decoding/amtor_decoder.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "displays/bit_display.h"
#include "displays/fsk_scope.h"
#include "decoding/status_line.h"
#include "machine/console.h"
#include "settings/station_settings.h"
#include "shell/clock_header.h"

uint8_t FiguresShift = 0;
uint8_t UnshiftOnSpace = 0;
uint8_t CrAddsLf = 1;
uint8_t LfAddsCr = 0;
uint8_t AmtorResync = 0;
uint8_t ExitRequest = 0;

namespace {

constexpr int CaptureFullMessage = 35;

uint8_t Toggled(uint8_t flag) { return flag == 0 ? 1 : 0; }

void NextSpeed() {
  if (RxMode == RxModeBaudot) {
    static constexpr int16_t Cycle[] = {45, 50, 57, 75, 100};
    int16_t next = Cycle[0];  // a value outside the cycle starts it again
    for (size_t i = 0; i < std::size(Cycle); ++i)
      if (BaudRate == Cycle[i]) next = Cycle[(i + 1) % std::size(Cycle)];
    BaudRate = next;
  } else if (RxMode == RxModeAscii) {
    static constexpr int16_t Cycle[] = {75, 100, 110, 150, 300};
    for (size_t i = 0; i < std::size(Cycle); ++i) {
      if (BaudRate == Cycle[i]) {
        BaudRate = Cycle[(i + 1) % std::size(Cycle)];
        break;
      }
    }
  }
}

// Baudot -> AMTOR -> ASCII -> Baudot, each with its word format and speed.
void NextMode() {
  switch (RxMode) {
    case RxModeBaudot:
      RxMode = RxModeAmtor;
      ParityMode = 0;
      DataBits = 7;
      CharMask = 127;
      BaudRate = 100;
      break;
    case RxModeAmtor:
      RxMode = RxModeAscii;
      ParityMode = 0;
      ExtraBit = 0;
      DataBits = 8;
      CharMask = 127;
      BaudRate = 110;
      break;
    case RxModeAscii:
      RxMode = RxModeBaudot;
      ParityMode = 0;
      ExtraBit = 0;
      DataBits = 5;
      CharMask = 31;
      BaudRate = 75;
      break;
    default:
      break;
  }
}

// A graphic display opened over the running receive screen: the handler stays armed and the
// text screen comes back as it was.
void OpenDisplay(bool bitDisplay) {
  SaveTextScreen();
  if (bitDisplay) {
    BitDisplay(0);
  } else {
    FskScope(0);
  }
  machine::SetTextMode3();
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  RestoreTextScreen();
}

// Writes one label at `column` of row 25. The last cell of the screen is left alone: writing
// there would move the cursor past row 25 and scroll the whole screen up.
}  // namespace

void DrawFskStatus() {
  const int column = machine::CursorColumn();
  const int row = machine::CursorRow();
  BeginStatusLine();

  WriteStatusLabel(2, GetMessage(InvertTones == 1 ? 60 : 61));

  machine::MoveCursor(10, StatusRow);
  machine::WriteNumber(BaudRate, 4);
  machine::WriteText("   ");

  if (RxMode <= RxModeAmtor) WriteStatusLabel(18, GetMessage(62 + RxMode));

  if (RxMode == RxModeAmtor) {
    WriteStatusLabel(26, GetMessage(AmtorResync == 1 ? 69 : 70));
  } else if (ParityMode <= 2) {
    WriteStatusLabel(26, GetMessage(66 + ParityMode));
  }

  if (RxMode == RxModeAscii) {
    WriteStatusLabel(34, GetMessage(73));
    machine::WriteChar(uint8_t('1' + ExtraBit));
  } else {
    WriteStatusLabel(34, GetMessage(UnshiftOnSpace == 1 ? 71 : 72));
  }

  WriteStatusLabel(42, GetMessage(PrinterEcho == 1 ? 74 : 75));
  // While capture is on and the buffer has run full, the label says so instead of "on".
  int captureLabel = CaptureOn == 1 ? 76 : 77;
  if (CaptureOn == 1 && CaptureFull == 1) captureLabel = CaptureFullMessage;
  WriteStatusLabel(50, GetMessage(captureLabel));
  WriteStatusLabel(58, GetMessage(CrAddsLf == 1 ? 78 : 79));
  WriteStatusLabel(66, GetMessage(LfAddsCr == 1 ? 80 : 81));
  WriteStatusLabel(74, GetMessage(82));

  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  machine::MoveCursor(column, row);
}

void SetUpFskScreen() {
  LastClockSecond = -1;
  machine::SetTextMode3();
  machine::SetBackgroundColour(BackColour);
  machine::ClearScreen();
  machine::MoveCursor(1, 1);
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  for (int i = 0; i < 80; ++i) machine::WriteChar(' ');
  ShowClock();
  DrawFskStatus();
}

void HandleFskKey() {
  ShowClock();
  if (!machine::KeyAvailable()) return;
  switch (ReadKeyCode()) {
    case KeySpace:
      FiguresShift = Toggled(FiguresShift);
      break;
    case KeyF1:
      InvertTones = Toggled(InvertTones);
      DrawFskStatus();
      break;
    case KeyF2:
      NextSpeed();
      DeriveRxTiming();
      DrawFskStatus();
      break;
    case KeyF3:
      NextMode();
      DisarmFskHandler();
      StartFskReceive();
      DrawFskStatus();
      break;
    case KeyF4:
      if (RxMode == RxModeAscii && ParityMode <= 2) ParityMode = uint16_t((ParityMode + 1) % 3);
      if (RxMode == RxModeAmtor) {
        AmtorResync = 1;
      } else {
        DeriveRxTiming();
      }
      DrawFskStatus();
      break;
    case KeyF5:
      if (RxMode == RxModeAscii) {
        ExtraBit ^= 1;
        DeriveRxTiming();
      } else {
        UnshiftOnSpace = Toggled(UnshiftOnSpace);
      }
      DrawFskStatus();
      break;
    case KeyF6:
      PrinterEcho = Toggled(PrinterEcho);
      DrawFskStatus();
      break;
    case KeyF7:
      CaptureOn = Toggled(CaptureOn);
      DrawFskStatus();
      break;
    case KeyF8:
      CrAddsLf = Toggled(CrAddsLf);
      DrawFskStatus();
      break;
    case KeyF9:
      LfAddsCr = Toggled(LfAddsCr);
      DrawFskStatus();
      break;
    case KeyF10:
      ExitRequest = 1;
      break;
    case KeyAltF1:
      OpenDisplay(false);
      break;
    case KeyAltF2:
      OpenDisplay(true);
      break;
    default:
      machine::WriteChar(7);
      break;
  }
}

void RunFskReceive() {
  UnshiftOnSpace = 0;
  FiguresShift = 0;
  ExitRequest = 0;
  AmtorResync = 1;
  ResetAmtorSlots();
  PendingLf = 0;
  PrinterEcho = 0;
  CaptureOn = 0;
  ActiveReceiveScreen = ReceiveScreen::Fsk;

  machine::SetTextMode3();
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  SetUpFskScreen();
  for (;;) {
    HandleFskKey();
    if (RxMode == RxModeAmtor && AmtorResync == 1) ResyncAmtor();
    while (RingHasData()) {
      const uint8_t code = RingRead();
      if (RxMode == RxModeAscii) {
        DeliverChar(code);
      } else if (RxMode == RxModeAmtor) {
        DecodeAmtor(code);
      } else {
        DecodeBaudot(code);
      }
    }
    if (ExitRequest == 1) break;
  }
  DisarmFskHandler();
  ActiveReceiveScreen = ReceiveScreen::None;
}

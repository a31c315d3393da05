// Start-up sequence and the main menu: every tool is a call from here that returns here.
#include "shell/main_menu.h"

#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "capture/buffer_viewer.h"
#include "capture/capture_buffer.h"
#include "capture/directory_listing.h"
#include "capture/load_text.h"
#include "capture/rescue_file.h"
#include "capture/save_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "decoding/amtor_decoder.h"
#include "decoding/baudot_ascii.h"
#include "decoding/cw_receive.h"
#include "decoding/fsk_receive.h"
#include "decoding/morse_tree.h"
#include "displays/bit_display.h"
#include "displays/fsk_scope.h"
#include "displays/signal_analysis.h"
#include "displays/tone_scope.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "settings/station_settings.h"
#include "shell/clock_header.h"
#include "shell/setup_screen.h"

// Empty, or ending in ':' or '\' once EnterWorkPath() has run, unless the operator filled all 80
// characters, so a file name can follow it directly.
std::string WorkPath;
// Shared by save, load and print: each overwrites it, so after printing it holds the printer's
// device name.
std::string CaptureFileName;

namespace {

constexpr size_t LineLimit = 80;
// Where an earlier run rescued unsaved text, and what start-up repaired in the settings;
// shown on row 3 until the first command.
std::string RescueNotice;
std::string SettingsNotice;

// Asks a yes/no question when the capture buffer holds unsaved text; true means go ahead.
bool ConfirmDiscard(int message) {
  if (CaptureDirty == 0) return true;
  machine::MoveCursor(1, 5);
  machine::ClearToEndOfLine();
  machine::WriteText(GetMessage(message));
  // Keys outside YesNoKeys give position 0 and are ignored; the first key in the list means yes,
  // the others no.
  for (;;) {
    const int position = KeyPosition(ReadKeyCode(), YesNoKeys);
    if (position != 0) return position == 1;
  }
}

std::string AskFileName() {
  machine::MoveCursor(1, 5);
  machine::ClearToEndOfLine();
  machine::WriteText(GetMessage(128));
  return machine::ReadLine(LineLimit);
}

// Takes the new path over the one shown on row 21 and completes it: "C:\LOGS" becomes "C:\LOGS\",
// while "C:" stays as it is, because "C:\" would mean the root instead of the drive's current
// directory. An empty answer clears the path.
void EnterWorkPath() {
  machine::MoveCursor(50, 21);
  machine::ClearToEndOfLine();
  machine::WriteText(">");
  WorkPath = machine::ReadLine(LineLimit);
  PickerColumn = 0;
  PickerRow = 0;
  if (!WorkPath.empty() && WorkPath.back() != ':' && WorkPath.back() != '\\' &&
      WorkPath.size() < LineLimit) {
    WorkPath += '\\';
  }
}

// `position` is the key's place in MenuKeys, with 0 for a key not listed, which ends in the beep
// of the default case.
void RunMenuCommand(int position) {
  switch (position) {
    case 1:
      // The tone handler is armed only while RunCwReceive() runs, so each way out of it must come
      // back through the disarming below.
      ArmToneHandler();
      RunCwReceive();
      DisarmToneHandler();
      break;
    case 2:
      ToneScope(1);
      break;
    case 3:
      ToneScopeFsk();
      break;
    case 4:
      StartFskReceive();
      machine::ClearScreen();
      RunFskReceive();
      StopFskReceive();
      break;
    case 5:
      FskScope(1);
      break;
    case 6:
      BitDisplay(1);
      break;
    case 7:
      SetupScreen();
      break;
    case 8:
      SignalAnalysis();
      break;
    case 9:
      CaptureFileName = AskFileName();
      // The buffer counts as saved only when the save went through: a failed or skipped save
      // must not let the next quit or clear discard the text without asking.
      if (SaveBuffer(CaptureFileName)) CaptureDirty = 0;
      break;
    case 10:
      if (!ConfirmDiscard(127)) break;
      // The old text goes before the new name is asked for, so from here on there is no way back
      // to it; an empty name leads to the file picker.
      ClearCapture();
      CaptureFileName = AskFileName();
      if (!CaptureFileName.empty()) {
        LoadTextFile(CaptureFileName);
      } else {
        FilePicker();
      }
      break;
    case 11:
      EnterWorkPath();
      break;
    case 13:
      CaptureFileName = "LPT0";
      // The digit replaces the '0' at index 3: PrinterPort 0 gives LPT1, 2 gives LPT3.
      CaptureFileName[3] = char('1' + StationSettings.PrinterPort % 10);
      machine::MoveCursor(1, 5);
      machine::WriteText(GetMessage(129));
      // The result is not used: printing leaves CaptureDirty as it was, so unsaved text is still
      // asked about before it is discarded.
      SaveBuffer(CaptureFileName);
      break;
    case 14:
      if (ConfirmDiscard(130)) ClearCapture();
      break;
    case 15:
      BufferViewer();
      break;
    case 16:
      DirectoryListing();
      break;
    case 17:
      if (!ConfirmDiscard(131)) break;
      machine::SetTextMode3();
      machine::ClearScreen();
      StopFskReceive();
      machine::DosExit(0);
    default:  // 12 and keys outside the list
      machine::WriteChar(7);
      break;
  }
}

}  // namespace

void DrawMainMenu() {
  machine::SetTextMode3();
  machine::SetBackgroundColour(BackColour);
  machine::SetTextColour(15);
  machine::ClearScreen();
  // Leaves the cursor just after the message, where the path on row 21 and the numbers on row 25
  // are then written.
  auto row = [](int r, int message) {
    machine::MoveCursor(1, r);
    machine::WriteText(GetMessage(message));
  };
  row(1, 100);
  row(2, 101);
  for (int r = 6; r <= 12; ++r) row(r, 102 + (r - 6));
  // Message 109 is passed over: rows 6 to 12 show 102 to 108, rows 13 to 20 show 110 to 117.
  for (int r = 13; r <= 20; ++r) row(r, 110 + (r - 13));
  // Both notices share row 3, and the rescue notice takes precedence.
  if (!RescueNotice.empty()) {
    machine::MoveCursor(1, 3);
    machine::WriteText(GetMessage(140) + RescueNotice + ".");
  } else if (!SettingsNotice.empty()) {
    machine::MoveCursor(1, 3);
    machine::WriteText(SettingsNotice);
  }
  row(21, 118);
  machine::WriteText(WorkPath);
  machine::WriteText("]");
  row(22, 119);
  row(23, 120);
  row(24, 121);
  row(25, 122);
  machine::WriteNumber(CaptureUsedBytes(), 6);
  machine::WriteText(GetMessage(123));
  machine::WriteNumber(CaptureCapacity(), 7);
  machine::WriteText(GetMessage(124));
}

// Never returns; the program ends through DosExit() in the quit command.
void MainMenu() {
  for (;;) {
    DrawMainMenu();
    machine::MoveCursor(1, 4);
    machine::ClearToEndOfLine();
    machine::WriteText(GetMessage(125));
    const KeyCode key = ReadKeyCode();
    // Cleared only after the key wait, so the notices stay up until the first key and are missing
    // from the next redraw.
    RescueNotice.clear();
    SettingsNotice.clear();
    // Codes below 32 are control characters, which could beep or move the cursor instead of
    // showing a sign.
    if (key >= 32) machine::WriteChar(key);
    RunMenuCommand(KeyPosition(key, MenuKeys));
  }
}

void RunTalvo() {
  PickerColumn = 0;
  PickerRow = 0;
  machine::SetTextColour(15);
  LoadMessageCatalogue("TALVO.MSG");
  // Holds only until LoadStationSettings() below derives the background from the record.
  BackColour = 0;
  machine::SetBackgroundColour(BackColour);
  InvertTones = 0;
  LastClockSecond = 0;
  CaptureDirty = 0;
  FiguresShift = 0;
  CrAddsLf = 1;
  LfAddsCr = 0;
  UnshiftOnSpace = 0;
  ExtraBit = 0;
  WorkPath.clear();
  LoadStationSettings();
  // Must follow LoadStationSettings(), which collects the repairs this line reports.
  SettingsNotice = SettingsRepairNote();
  RxMode = RxModeBaudot;
  DataBits = 5;
  // Five ones in binary, to match the 5 data bits.
  CharMask = 31;
  BaudRate = 75;
  ParityMode = 0;
  SidetoneEnabled = 0;
  ToneOn = 0;
  ShownWpm = 5;
  LongWordGap = 0;
  ToneThreshold = 2500;
  MorseNodeCount = 0;
  // The root is made after the count is reset and before BuildMorseTree() runs.
  NewMorseNode(TreeRoot);
  machine::ClearScreen();
  BuildMorseTree();
  BuildAmtorTables();
  AllocateCaptureBlocks();
  RescueNotice = TakeRescueNotice();
  MainMenu();
}

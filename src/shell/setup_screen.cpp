// Shows and edits the station settings, one option key at a time. Changes act on the record in
// memory and apply when the screen is left, whether or not they are saved to TALVO.DAT.
//
// Entries the system cannot use are refused like any invalid entry (the field stays as it
// was, without a message): a centre frequency outside 1..32767, an interrupt line outside
// 2..7, a timer clock of 0 or less or beyond the range of the 6-byte real.
#include "shell/setup_screen.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "capture/save_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "machine/console.h"
#include "settings/real48.h"
#include "settings/station_settings.h"

namespace {

constexpr int MessageTitle = 33;
constexpr int MessageRule = 34;
constexpr int MessageApplyNote = 36;
constexpr int MessageKeyHelp = 37;
constexpr int MessageAdapterLabel = 38;
constexpr int MessageOptionLabel = 44;
constexpr int MessageComPortLabel = 51;
constexpr int MessageIrqLabel = 52;
constexpr int MessagePrinterLabel = 53;
constexpr int MessageFrequencyLabel = 54;
constexpr int MessageLeaveOption = 55;
constexpr int MessageOptionPrompt = 56;
constexpr int MessageSaveQuestion = 58;
constexpr int MessageSettingsNotWritten = 136;
constexpr int MessageTimerClockLabel = 138;

// The largest value a 6-byte real holds: (2 - 2^-39) x 2^126.
constexpr double Real48Max = 1.7014118346046e38;

void ClearRow(int row) {
  machine::MoveCursor(1, row);
  machine::ClearToEndOfLine();
}

void WriteAt(int row, const std::string& text) {
  machine::MoveCursor(1, row);
  machine::WriteText(text);
}

int AdapterMessage(uint8_t adapter) {
  switch (adapter) {
    case AdapterCgaColour: return 39;
    case AdapterHercules: return 40;
    case AdapterVgaColour: return 41;
    case AdapterCgaBlack: return 42;
    default: return 43;
  }
}

// Message of a display option name; 0 for a value only a damaged file can hold.
int DisplayOptionMessage(uint8_t option) {
  switch (option) {
    case 1: return 45;
    case 0: return 46;
    case 2: return 47;
    case 3: return 48;
    case 5: return 49;
    case 4: return 50;
    default: return 0;
  }
}

// A whole number right-aligned in `width`, rounded with halves away from zero.
void WriteRoundedReal(double value, int width) {
  if (std::fabs(value) < 9.0e18) {
    machine::WriteNumber(RoundHalfAway(value), width);
  } else {
    machine::WriteReal(value, width, 0);
  }
}

void DrawValueRows() {
  const StationSettingsRecord& s = StationSettings;
  ClearRow(7);
  machine::WriteText(GetMessage(MessageAdapterLabel) + GetMessage(AdapterMessage(s.VideoAdapter)));
  ClearRow(8);
  machine::WriteText(GetMessage(MessageOptionLabel));
  if (const int message = DisplayOptionMessage(s.DisplayOption)) {
    machine::WriteText(GetMessage(message));
  } else {
    machine::WriteNumber(s.DisplayOption, 0);
  }
  ClearRow(9);
  machine::WriteText(GetMessage(MessageComPortLabel));
  machine::WriteNumber(s.ComPort, 0);
  machine::WriteText("]");
  ClearRow(10);
  machine::WriteText(GetMessage(MessageIrqLabel));
  machine::WriteNumber(s.ComIrq, 0);
  machine::WriteText("]");
  ClearRow(11);
  machine::WriteText(GetMessage(MessagePrinterLabel));
  machine::WriteNumber(long(s.PrinterPort) + 1, 0);
  machine::WriteText("]");
  ClearRow(12);
  machine::WriteText(GetMessage(MessageFrequencyLabel));
  machine::WriteNumber(s.CenterFrequencySetting, 0);
  machine::WriteText("]");
  ClearRow(13);
  machine::WriteText(GetMessage(MessageTimerClockLabel));
  WriteRoundedReal(Real48ToDouble(s.TimerClock), 8);
  machine::WriteText("]");
  ClearRow(14);  // an entry typed on row 13 may have run on into it
  ClearRow(15);
  machine::WriteText(GetMessage(MessageLeaveOption));
}

// Reads an entry after ">" at column 48 of `row`.
std::string ReadEntry(int row) {
  machine::MoveCursor(48, row);
  machine::ClearToEndOfLine();
  machine::WriteText(">");
  return machine::ReadLine(80);
}

void SetNextAdapter() {
  uint8_t& adapter = StationSettings.VideoAdapter;
  switch (adapter) {
    case AdapterCgaColour: adapter = AdapterCgaBlack; break;
    case AdapterCgaBlack: adapter = AdapterHercules; break;
    case AdapterHercules: adapter = AdapterEgaColour; break;
    case AdapterEgaColour: adapter = AdapterVgaColour; break;
    default: adapter = AdapterCgaColour; break;
  }
}

void SetNextDisplayOption() {
  uint8_t& option = StationSettings.DisplayOption;
  switch (option) {
    case 0: option = 2; break;
    case 2: option = 3; break;
    case 3: option = 4; break;
    case 4: option = 5; break;
    case 5: option = 1; break;
    case 1: option = 0; break;
    default: break;  // a damaged value stays
  }
}

void SetNextComPort() {
  StationSettings.ComPort = uint16_t(StationSettings.ComPort + 1);
  if (StationSettings.ComPort > 4) StationSettings.ComPort = 1;
  static const uint16_t usualIrq[5] = {0, 4, 3, 5, 2};
  StationSettings.ComIrq = usualIrq[StationSettings.ComPort];
}

void Leave() {
  ClearRow(20);
  machine::WriteText(GetMessage(MessageSaveQuestion));
  int answer = 0;
  for (;;) {
    answer = KeyPosition(ReadKeyCode(), YesNoKeys);
    if (answer > 0) break;
    machine::WriteChar(7);
  }
  if (answer == 1 && !WriteStationSettingsFile()) ErrorPrompt(GetMessage(MessageSettingsNotWritten));
}

}  // namespace

bool ParseWholeNumber(const std::string& text, long& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  // Values beyond this cap are out of every field's range; keep them there without overflow.
  constexpr long Cap = 1L << 40;
  long result = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    result = result * base + digit;
    if (result > Cap) result = Cap;
  }
  value = negative ? -result : result;
  return true;
}

bool ParseDecimalNumber(const std::string& text, double& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t start = i;
  auto digits = [&]() {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != text.size()) return false;
  value = std::strtod(text.c_str() + start, nullptr);
  return true;
}

bool AcceptCenterFrequency(const std::string& entry) {
  long value;
  if (!ParseWholeNumber(entry, value) || value < 1 || value > 32767) return false;
  StationSettings.CenterFrequencySetting = int16_t(value);
  return true;
}

bool AcceptComIrq(const std::string& entry) {
  long value;
  if (!ParseWholeNumber(entry, value) || value < 2 || value > 7) return false;
  StationSettings.ComIrq = uint16_t(value);
  return true;
}

bool AcceptTimerClock(const std::string& entry) {
  double value;
  if (!ParseDecimalNumber(entry, value) || !std::isfinite(value) || value > Real48Max) return false;
  if (RoundToReal48(value) <= 0) return false;  // also values too small for the 6-byte real
  StationSettings.TimerClock = DoubleToReal48(value);
  return true;
}

void SetupScreen() {
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  machine::ClearScreen();
  WriteAt(1, GetMessage(MessageTitle));
  WriteAt(2, GetMessage(MessageRule));
  WriteAt(22, GetMessage(MessageRule));
  WriteAt(24, GetMessage(MessageApplyNote));
  WriteAt(25, GetMessage(MessageKeyHelp));

  bool leave = false;
  while (!leave) {
    DrawValueRows();
    ClearRow(5);
    machine::WriteText(GetMessage(MessageOptionPrompt));
    const KeyCode key = ReadKeyCode();
    machine::WriteChar(key);
    switch (KeyPosition(key, SetupKeys)) {
      case 1: AcceptCenterFrequency(ReadEntry(12)); break;
      case 2: SetNextAdapter(); break;
      case 3: SetNextDisplayOption(); break;
      case 4: SetNextComPort(); break;
      case 5: StationSettings.PrinterPort = uint16_t((StationSettings.PrinterPort + 1) % 3); break;
      case 6: AcceptComIrq(ReadEntry(10)); break;
      case 7: AcceptTimerClock(ReadEntry(13)); break;
      case 8:
        Leave();
        leave = true;
        break;
      default: break;
    }
  }
  ApplyStationSettings();
}

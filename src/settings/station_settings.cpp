// Station settings: the 19-byte record of TALVO.DAT, read or created at start-up, and the
// run-time values derived from it.
//
// A damaged or foreign record is repaired for the current run only, field by field, and the
// repair is told in one line (SettingsRepairNote) for the start-up to show: the record in
// memory keeps the file's bytes, so valid fields and the reserved bytes are carried along
// unchanged and the setup screen shows what the file holds.
//   - a file shorter than 19 bytes: the bytes it has are kept, the missing ones are the
//     defaults';
//   - CenterFrequencySetting of 0 or less: 1200 Hz;
//   - TimerClock of 0 or less: the default clock 4772726.8;
//   - a CenterPeriod outside 1..32767 (the edge handlers compare it as a signed word):
//     the default frequency, and if that does not help either, the default clock too;
//   - ComPort outside 1..4: no port set-up, and the handlers are not armed (PortReady 0);
//   - ComIrq outside 2..7 (only lines 2 to 7 of the master controller are handled): the line
//     that port is usually wired to (4, 3, 5, 2 for COM1 to COM4).
#include "settings/station_settings.h"

#include <cstring>

#include "acquisition/port_timing.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "machine/video.h"

StationSettingsRecord StationSettings;

int16_t CenterFrequency = 0;
int16_t CenterPeriod = 0;
uint8_t GraphicsAdapter = 0;
uint8_t BackColour = 1;

namespace {
const char SettingsFileName[] = "TALVO.DAT";
constexpr int16_t DefaultCenterFrequency = 1200;
constexpr int16_t LargestCenterPeriod = 32767;

// Set when the last ApplyStationSettings had to compute with the default clock.
bool ClockReplaced = false;
std::string LoadNote;   // from reading the file
std::string ApplyNote;  // from the last ApplyStationSettings

void AddNote(std::string& note, const std::string& text) {
  if (!note.empty()) note += "; ";
  note += text;
}

double DefaultTimerClock() { return Real48ToDouble(StationSettingsRecord{}.TimerClock); }

// (clock / 4) / frequency in 6-byte real arithmetic, rounded halves away from zero.
long PeriodFor(double clock, int frequency) {
  const double quarterClock = RoundToReal48(clock / 4);
  return RoundHalfAway(RoundToReal48(quarterClock / double(frequency)));
}

bool UsablePeriod(long period) { return period >= 1 && period <= LargestCenterPeriod; }
}  // namespace

void EncodeStationSettings(const StationSettingsRecord& record, uint8_t bytes[19]) {
  bytes[0] = record.DisplayOption;
  bytes[1] = record.VideoAdapter;
  bytes[2] = uint8_t(uint16_t(record.CenterFrequencySetting) & 0xFF);
  bytes[3] = uint8_t(uint16_t(record.CenterFrequencySetting) >> 8);
  bytes[4] = record.Reserved4[0];
  bytes[5] = record.Reserved4[1];
  bytes[6] = record.Reserved6;
  bytes[7] = uint8_t(record.ComPort & 0xFF);
  bytes[8] = uint8_t(record.ComPort >> 8);
  bytes[9] = uint8_t(record.PrinterPort & 0xFF);
  bytes[10] = uint8_t(record.PrinterPort >> 8);
  bytes[11] = uint8_t(record.ComIrq & 0xFF);
  bytes[12] = uint8_t(record.ComIrq >> 8);
  for (int i = 0; i < 6; ++i) bytes[13 + i] = record.TimerClock[i];
}

StationSettingsRecord DecodeStationSettings(const uint8_t bytes[19]) {
  StationSettingsRecord record;
  record.DisplayOption = bytes[0];
  record.VideoAdapter = bytes[1];
  record.CenterFrequencySetting = int16_t(uint16_t(bytes[2] | (bytes[3] << 8)));
  record.Reserved4[0] = bytes[4];
  record.Reserved4[1] = bytes[5];
  record.Reserved6 = bytes[6];
  record.ComPort = uint16_t(bytes[7] | (bytes[8] << 8));
  record.PrinterPort = uint16_t(bytes[9] | (bytes[10] << 8));
  record.ComIrq = uint16_t(bytes[11] | (bytes[12] << 8));
  for (int i = 0; i < 6; ++i) record.TimerClock[i] = bytes[13 + i];
  return record;
}

bool WriteStationSettingsFile() {
  const int handle = machine::DosCreate(SettingsFileName);
  if (handle < 0) return false;
  uint8_t bytes[SettingsRecordSize];
  EncodeStationSettings(StationSettings, bytes);
  const long written = machine::DosWrite(handle, bytes, sizeof bytes);
  const bool closed = machine::DosClose(handle);
  const bool complete = written == long(sizeof bytes) && closed;
  if (complete) LoadNote.clear();  // the file is whole now
  return complete;
}

void LoadStationSettings() {
  LoadNote.clear();
  const int handle = machine::DosOpenRead(SettingsFileName);
  if (handle < 0) {
    // Missing: create it with the defaults. Whether that works is not tested: the defaults
    // hold for this run either way, and the next start tries again.
    StationSettings = StationSettingsRecord{};
    WriteStationSettingsFile();
  } else {
    uint8_t bytes[SettingsRecordSize];
    EncodeStationSettings(StationSettingsRecord{}, bytes);  // defaults for missing bytes
    long got = 0;
    while (got < SettingsRecordSize) {
      const long n = machine::DosRead(handle, bytes + got, size_t(SettingsRecordSize - got));
      if (n <= 0) break;
      got += n;
    }
    machine::DosClose(handle);
    StationSettings = DecodeStationSettings(bytes);
    if (got < SettingsRecordSize) {
      AddNote(LoadNote, std::to_string(got) + " of 19 bytes, rest default");
    }
  }
  ApplyStationSettings();
}

double TimerClockValue() {
  const double clock = Real48ToDouble(StationSettings.TimerClock);
  return (clock > 0 && !ClockReplaced) ? clock : DefaultTimerClock();
}

void ApplyStationSettings() {
  ApplyNote.clear();
  const StationSettingsRecord& s = StationSettings;

  // Centre frequency and its half-period.
  double clock = Real48ToDouble(s.TimerClock);
  if (!(clock > 0)) {
    AddNote(ApplyNote, "timer clock " + std::to_string(RoundHalfAway(clock)) + " -> 4772727");
    clock = DefaultTimerClock();
  }
  int frequency = s.CenterFrequencySetting;
  if (frequency <= 0) {
    AddNote(ApplyNote, "frequency " + std::to_string(frequency) + " -> 1200");
    frequency = DefaultCenterFrequency;
  }
  long period = PeriodFor(clock, frequency);
  if (!UsablePeriod(period)) {
    std::string note = "centre period " +
                       (period > 999999 ? std::string("> 999999") : std::to_string(period)) +
                       " -> 1200 Hz";
    frequency = DefaultCenterFrequency;
    period = PeriodFor(clock, frequency);
    if (!UsablePeriod(period)) {
      note += ", clock 4772727";
      clock = DefaultTimerClock();
      period = PeriodFor(clock, frequency);
    }
    AddNote(ApplyNote, note);
  }
  ClockReplaced = clock != Real48ToDouble(s.TimerClock);
  CenterFrequency = int16_t(frequency);
  CenterPeriod = int16_t(period);

  // Serial port set-up.
  if (s.ComPort >= 1 && s.ComPort <= 4) {
    uint16_t irq = s.ComIrq;
    if (irq < 2 || irq > 7) {
      const uint16_t usual = machine::kComIrqLine[s.ComPort - 1];
      AddNote(ApplyNote, "line " + std::to_string(s.ComIrq) + " -> " + std::to_string(usual));
      irq = usual;
    }
    SetupPort(machine::kComBase[s.ComPort - 1], irq);
  } else {
    AddNote(ApplyNote, "COM" + std::to_string(s.ComPort) + " unknown, no signal input");
    PortReady = 0;
  }

  GraphicsAdapter = s.VideoAdapter;
  const bool blackBackground = s.DisplayOption == 1 || s.VideoAdapter == AdapterHercules ||
                               s.VideoAdapter == AdapterCgaBlack;
  BackColour = blackBackground ? 0 : 1;
  machine::SelectMonochromeAdapter(s.VideoAdapter == AdapterHercules);
}

std::string SettingsRepairNote() {
  std::string note = LoadNote;
  if (!ApplyNote.empty()) AddNote(note, ApplyNote);
  if (note.empty()) return note;
  note = "Settings repaired for this run: " + note;
  if (note.size() > 80) note = note.substr(0, 77) + "...";  // one screen line
  return note;
}

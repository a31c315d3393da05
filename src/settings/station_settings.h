// Station settings: the 19-byte record of TALVO.DAT and the run-time values derived from it.
#pragma once
#include <cstdint>
#include <string>

#include "settings/real48.h"

// The values of VideoAdapter (and of GraphicsAdapter), as TALVO.DAT stores them. Only the
// Hercules card changes the hardware used; the others pick the name shown and the background.
enum VideoAdapters : uint8_t {
  AdapterCgaColour = 0,
  AdapterEgaColour = 1,
  AdapterHercules = 2,
  AdapterVgaColour = 3,
  AdapterCgaBlack = 4,  // colour card, black background
};

struct StationSettingsRecord {
  uint8_t DisplayOption = 0;
  uint8_t VideoAdapter = AdapterCgaColour;  // one of VideoAdapters
  int16_t CenterFrequencySetting = 1200;
  uint8_t Reserved4[2] = {0, 0};
  uint8_t Reserved6 = 0;
  uint16_t ComPort = 1;
  uint16_t PrinterPort = 0;
  uint16_t ComIrq = 4;
  Real48 TimerClock = {0x97, 0x9A, 0x99, 0xED, 0xA6, 0x11};
};

extern StationSettingsRecord StationSettings;

// Derived values.
extern int16_t CenterFrequency;
extern int16_t CenterPeriod;
extern uint8_t GraphicsAdapter;
extern uint8_t BackColour;

inline constexpr int SettingsRecordSize = 19;

void LoadStationSettings();
void ApplyStationSettings();
// TimerClock as a number: the record's value, or the default while the record's is 0 or less
// (see SettingsRepairNote).
double TimerClockValue();
// One line telling what the last ApplyStationSettings (or a short file) had to repair for
// this run; empty when the record was usable as it stands. The record itself is never
// changed by a repair, so saving from the setup screen keeps what the operator sees there.
std::string SettingsRepairNote();

// The record as the 19 bytes of the file, and back.
void EncodeStationSettings(const StationSettingsRecord& record, uint8_t bytes[19]);
StationSettingsRecord DecodeStationSettings(const uint8_t bytes[19]);
// Writes the record to TALVO.DAT; false when the file could not be written completely.
bool WriteStationSettingsFile();

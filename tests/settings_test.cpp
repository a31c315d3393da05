// Station settings: the 6-byte real, the TALVO.DAT record, its defaults and the derived values,
// and how damaged records are repaired for the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/port_timing.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "settings/real48.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

// Checks three layers that build on each other: the 6-byte real conversions, the 19-byte settings
// record, and the working values derived from it. The file tests write raw bytes to TALVO.DAT,
// call LoadStationSettings, then look at the derived globals, the repair note and the bytes that
// EncodeStationSettings gives back. Other tests change StationSettings directly and must call
// ApplyStationSettings before the derived globals follow. All of this is global state, so the
// fixture resets it before each test. The array below is the record that a first start writes, and
// the base from which damaged records are built.
const std::vector<uint8_t> DefaultFileBytes = {0x00, 0x00, 0xB0, 0x04, 0x00, 0x00, 0x00,
                                               0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x97,
                                               0x9A, 0x99, 0xED, 0xA6, 0x11};

// ---- 6-byte real ---------------------------------------------------------------------------

TEST(Real48Test, DefaultTimerClockBytesBothWays) {
  // Byte 0 is the exponent with a bias of 0x81, so 0x97 - 0x81 = 22. Bytes 1 to 5 hold the 39
  // fraction bits, lowest byte first, with the sign in the top bit of byte 5.
  const Real48 bytes = {0x97, 0x9A, 0x99, 0xED, 0xA6, 0x11};
  // 2^22 x (1 + 0x11A6ED999A / 2^39), exactly.
  const double exact = std::ldexp(double((uint64_t(1) << 39) + 0x11A6ED999AULL), 22 - 39);
  EXPECT_EQ(Real48ToDouble(bytes), exact);
  EXPECT_NEAR(Real48ToDouble(bytes), 4772726.800003052, 1e-9);
  // 4772726.8 has no exact 6-byte form. Near this value the steps are 2^(22 - 39), about
  // 0.0000076, so both this decimal and the exact stored value must encode to the same bytes.
  EXPECT_EQ(DoubleToReal48(4772726.8), bytes);
  EXPECT_EQ(DoubleToReal48(exact), bytes);
}

TEST(Real48Test, KnownValues) {
  struct Case {
    double value;
    Real48 bytes;
  };
  // The leading 1 of the fraction is implied, which leaves its place in byte 5 to the sign. For
  // -1200 the exponent is 10 (0x8B - 0x81), the fraction 0.171875 x 128 = 0x16, and the sign bit
  // makes it 0x96. The last case sets just the lowest fraction bit, which lands in byte 1.
  const Case cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0}},
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {3.0, {0x82, 0, 0, 0, 0, 0x40}},
      {-1200.0, {0x8B, 0, 0, 0, 0, 0x96}},  // 1.171875 x 2^10
      {1.0 + std::ldexp(1.0, -39), {0x81, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleToReal48(c.value), c.bytes) << c.value;
    EXPECT_EQ(Real48ToDouble(c.bytes), c.value) << c.value;
  }
}

TEST(Real48Test, RoundsToNearestWithTiesToEven) {
  const double ulp = std::ldexp(1.0, -39);  // one step of the fraction at exponent 0
  struct Case {
    double value;
    double expected;
  };
  // A double has 52 fraction bits, so quarters and halves of a 2^-39 step are exact here and each
  // case really sits where its comment says.
  const Case cases[] = {
      {1.0 + 0.25 * ulp, 1.0},              // below half: down
      {1.0 + 0.75 * ulp, 1.0 + ulp},        // above half: up
      {1.0 + 0.5 * ulp, 1.0},               // tie, even neighbour below
      {1.0 + 1.5 * ulp, 1.0 + 2 * ulp},     // tie, even neighbour above
      {-(1.0 + 0.75 * ulp), -(1.0 + ulp)},  // sign does not change the rounding
      {2.0 - 0.25 * ulp, 2.0},              // carries into the exponent
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToReal48(c.value), c.expected) << c.value;
  // 0.1 is 1.6 x 2^-4; its nearest 6-byte real lies within half a step of it.
  const double tenth = RoundToReal48(0.1);
  EXPECT_LE(std::fabs(tenth - 0.1), std::ldexp(1.0, -4 - 40));
  EXPECT_NE(tenth, 0.1);  // 0.1 needs more than 40 bits
}

TEST(Real48Test, OutOfRangeSaturatesOrGoesToZero) {
  // Largest magnitude: top exponent, every fraction bit set, sign bit clear. Setting the top bit
  // of byte 5 (0x7F to 0xFF) gives its negative counterpart.
  const Real48 largest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(DoubleToReal48(1e300), largest);
  EXPECT_EQ(DoubleToReal48(INFINITY), largest);
  Real48 negativeLargest = largest;
  negativeLargest[5] = 0xFF;
  EXPECT_EQ(DoubleToReal48(-1e300), negativeLargest);
  // Too small for the exponent range becomes plain zero instead of the smallest real, and NaN,
  // which the format cannot express, does the same.
  EXPECT_EQ(DoubleToReal48(1e-300), (Real48{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(DoubleToReal48(NAN), (Real48{0, 0, 0, 0, 0, 0}));
  // A zero exponent means 0 whatever the other bytes hold.
  EXPECT_EQ(Real48ToDouble(Real48{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0.0);
}

TEST(Real48Test, RoundHalfAwayFromZero) {
  // 0.5 and 2.5 tell this rule from ties-to-even, which would give 0 and 2. 994.318 is the default
  // centre period before rounding.
  const std::pair<double, long> cases[] = {{0.5, 1},    {1.5, 2},     {2.5, 3},   {-0.5, -1},
                                           {-2.5, -3},  {994.318, 994}, {2.4999, 2}, {-2.4999, -2},
                                           {13125.5, 13126}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(RoundHalfAway(value), expected) << value;
}

// ---- the settings file ---------------------------------------------------------------------

class StationSettingsTest : public ::testing::Test {
 protected:
  // DamagedFilesAreRepairedForTheRun also calls this between its cases, so it must restore every
  // global that a load can change. Otherwise a port or line left by one case could pass for the
  // result of the next.
  void SetUp() override {
    test_support::ResetMachine();
    dir_ = test_support::UseTempDosDirectory();
    StationSettings = StationSettingsRecord{};
    HandlerInstalled = 0;
    PortReady = 0;
    UartPorts = UartPortRecord{};
    IrqLine = 0;
    IrqMaskBit = 0;
  }

  std::string FilePath() const { return dir_ + "/TALVO.DAT"; }

  // Replaces the whole file. An empty vector leaves a file of length zero, which the loader treats
  // as damaged, unlike a missing file. Binary mode keeps the bytes as given.
  void WriteFile(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(FilePath(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Gives an empty vector both for an empty file and for one that cannot be opened, so a test that
  // cares about the difference has to check for existence itself.
  std::vector<uint8_t> ReadFile() const {
    std::ifstream in(FilePath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// A missing file is not a repair: the defaults are written out, applied, and the note stays empty.
// The period is a quarter of the timer clock divided by the frequency: 4772726.8 / 4 / 1200 =
// 994.3, rounded to 994.
TEST_F(StationSettingsTest, FirstStartCreatesTheDefaultFile) {
  ASSERT_FALSE(std::filesystem::exists(FilePath()));
  LoadStationSettings();
  EXPECT_EQ(ReadFile(), DefaultFileBytes);
  EXPECT_EQ(CenterFrequency, 1200);
  EXPECT_EQ(CenterPeriod, 994);
  EXPECT_EQ(UartPorts.MSR, 0x3FE);
  EXPECT_EQ(IrqLine, 4);
  EXPECT_EQ(PortReady, 1);
  EXPECT_EQ(BackColour, 1);
  EXPECT_EQ(GraphicsAdapter, 0);
  EXPECT_EQ(SettingsRepairNote(), "");
}

TEST_F(StationSettingsTest, ValidFileIsKeptByteForByteAndNotRewritten) {
  // COM2 on line 3, LPT3, Hercules, 2125 Hz, a calibrated clock, odd reserved bytes.
  const Real48 clock = DoubleToReal48(4772000.0);
  // Offsets: 0 display option, 1 adapter, 2 frequency (0x084D = 2125), 4 to 6 reserved, 7 port, 9
  // printer, 11 interrupt line, 13 clock. Words are stored low byte first. The reserved bytes are
  // deliberately non-zero, to show that loading and encoding carry them through.
  std::vector<uint8_t> bytes = {0x03, 0x02, 0x4D, 0x08, 0xAB, 0xCD, 0xEF, 0x02, 0x00, 0x02,
                                0x00, 0x03, 0x00};
  bytes.insert(bytes.end(), clock.begin(), clock.end());
  WriteFile(bytes);
  LoadStationSettings();
  EXPECT_EQ(ReadFile(), bytes);
  uint8_t encoded[19];
  EncodeStationSettings(StationSettings, encoded);
  EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + 19), bytes);
  EXPECT_EQ(StationSettings.CenterFrequencySetting, 2125);
  // The printer port is stored counting from zero, so 2 stands for LPT3, while the COM port is
  // stored as its own number.
  EXPECT_EQ(StationSettings.PrinterPort, 2);
  EXPECT_EQ(CenterFrequency, 2125);
  EXPECT_EQ(CenterPeriod, 561);  // 1193000 / 2125 = 561.4
  EXPECT_EQ(UartPorts.IER, 0x2F9);
  EXPECT_EQ(IrqLine, 3);
  EXPECT_EQ(GraphicsAdapter, 2);
  EXPECT_EQ(BackColour, 0);
  EXPECT_TRUE(machine::MonochromeAdapter());
  EXPECT_EQ(TimerClockValue(), Real48ToDouble(clock));
  EXPECT_EQ(SettingsRepairNote(), "");
}

TEST_F(StationSettingsTest, ComPortSelectsTheBaseAddress) {
  // The UART registers are found by offset from the base: COM1 at 0x3F8 gives IER 0x3F9 and MSR
  // 0x3FE.
  const std::pair<uint16_t, uint16_t> cases[] = {
      {1, 0x3F8}, {2, 0x2F8}, {3, 0x3E8}, {4, 0x2E8}};
  for (const auto& [port, base] : cases) {
    StationSettings.ComPort = port;
    ApplyStationSettings();
    EXPECT_EQ(UartPorts.IER, base + 1) << port;
    EXPECT_EQ(UartPorts.MSR, base + 6) << port;
    EXPECT_EQ(PortReady, 1);
  }
}

TEST_F(StationSettingsTest, BackColourAndTextAdapter) {
  struct Case {
    uint8_t displayOption, videoAdapter, backColour;
    bool mono;
  };
  // The adapter can override the display option: 2 and 4 give a black background even with option
  // 0. Option 1 gives black on adapter 0. Only adapter 2 switches the machine to the monochrome
  // text adapter.
  const Case cases[] = {
      {0, 0, 1, false}, {0, 1, 1, false}, {0, 3, 1, false}, {1, 0, 0, false}, {0, 2, 0, true},
      {0, 4, 0, false}, {5, 3, 1, false}, {1, 2, 0, true},  {2, 1, 1, false},
  };
  for (const Case& c : cases) {
    StationSettings.DisplayOption = c.displayOption;
    StationSettings.VideoAdapter = c.videoAdapter;
    ApplyStationSettings();
    EXPECT_EQ(BackColour, c.backColour) << int(c.displayOption) << " " << int(c.videoAdapter);
    EXPECT_EQ(GraphicsAdapter, c.videoAdapter);
    EXPECT_EQ(machine::MonochromeAdapter(), c.mono) << int(c.videoAdapter);
  }
}

// Damaged records: the run goes on with usable values, the start-up can tell what was
// repaired, and the record in memory keeps the file's bytes.
TEST_F(StationSettingsTest, DamagedFilesAreRepairedForTheRun) {
  // Lays the given bytes over a copy of the default record. There is no bounds check, so offset
  // plus length must stay within 19.
  auto with = [](size_t offset, std::vector<uint8_t> value) {
    std::vector<uint8_t> bytes = DefaultFileBytes;
    for (size_t i = 0; i < value.size(); ++i) bytes[offset + i] = value[i];
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int16_t centerPeriod;
    uint8_t portReady;
    uint16_t irqLine;
    uint16_t msr;
    const char* noteHas;
  };
  // The default clock with only the sign bit set: 0x11 becomes 0x91.
  const std::vector<uint8_t> negativeClock = {0x97, 0x9A, 0x99, 0xED, 0xA6, 0x91};
  std::vector<uint8_t> tinyClock = DefaultFileBytes;
  tinyClock[13] = 0x81;  // about 1.14: no usable half-period at any frequency
  std::vector<uint8_t> hugeClock = DefaultFileBytes;
  hugeClock[13] = 0xC0;  // about 2.5e12: even 1200 Hz does not fit a signed word
  const Case cases[] = {
      {"empty file", {}, 994, 1, 4, 0x3FE, "0 of 19 bytes"},
      {"seven bytes: adapter and frequency kept",
       {0x00, 0x00, 0x4D, 0x08, 0x00, 0x00, 0x00}, 561, 1, 4, 0x3FE, "7 of 19 bytes"},
      {"COM0 unknown", with(7, {0x00, 0x00}), 994, 0, 0, 0, "COM0 unknown"},
      {"COM5 unknown", with(7, {0x05, 0x00}), 994, 0, 0, 0, "COM5 unknown"},
      {"line 9 on COM1", with(11, {0x09, 0x00}), 994, 1, 4, 0x3FE, "line 9 -> 4"},
      {"line 1 on COM2", with(7, {0x02, 0x00, 0x00, 0x00, 0x01, 0x00}), 994, 1, 3, 0x2FE,
       "line 1 -> 3"},
      {"line 256", with(11, {0x00, 0x01}), 994, 1, 4, 0x3FE, "line 256 -> 4"},
      {"frequency 0", with(2, {0x00, 0x00}), 994, 1, 4, 0x3FE, "frequency 0 -> 1200"},
      {"frequency -1200", with(2, {0x50, 0xFB}), 994, 1, 4, 0x3FE, "frequency -1200 -> 1200"},
      {"frequency 1 Hz", with(2, {0x01, 0x00}), 994, 1, 4, 0x3FE, "centre period > 999999 -> 1200 Hz"},
      {"frequency 36 Hz", with(2, {0x24, 0x00}), 994, 1, 4, 0x3FE, "centre period 33144 -> 1200 Hz"},
      {"clock 0", with(13, {0, 0, 0, 0, 0, 0}), 994, 1, 4, 0x3FE, "timer clock 0 -> 4772727"},
      {"clock negative", with(13, negativeClock), 994, 1, 4, 0x3FE, "timer clock -4772727 -> 4772727"},
      {"clock tiny", tinyClock, 994, 1, 4, 0x3FE, "centre period 0 -> 1200 Hz, clock 4772727"},
      {"clock huge", hugeClock, 994, 1, 4, 0x3FE, ", clock 4772727"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteFile(c.file);
    LoadStationSettings();
    EXPECT_EQ(CenterPeriod, c.centerPeriod);
    EXPECT_GT(CenterFrequency, 0);
    EXPECT_EQ(PortReady, c.portReady);
    EXPECT_EQ(IrqLine, c.irqLine);
    EXPECT_EQ(UartPorts.MSR, c.msr);
    const std::string note = SettingsRepairNote();
    EXPECT_NE(note.find(c.noteHas), std::string::npos) << note;
    // The note has to fit on one text row of 80 characters.
    EXPECT_LE(note.size(), 80u) << note;
    // The file is left as it was; the record keeps every byte the file had.
    EXPECT_EQ(ReadFile(), c.file);
    uint8_t encoded[19];
    EncodeStationSettings(StationSettings, encoded);
    for (size_t i = 0; i < c.file.size(); ++i) EXPECT_EQ(encoded[i], c.file[i]) << i;
    for (size_t i = c.file.size(); i < 19; ++i) EXPECT_EQ(encoded[i], DefaultFileBytes[i]) << i;
    // Whatever was repaired, the conversions others make from the clock stay sane.
    EXPECT_GT(TimerClockValue(), 4e6);
    EXPECT_LT(TimerClockValue(), 6e6);
  }
}

TEST_F(StationSettingsTest, NoArmingWithoutAUsablePort) {
  StationSettings.ComPort = 7;
  ApplyStationSettings();
  ASSERT_EQ(PortReady, 0);
  const uint8_t maskBefore = machine::PortIn(0x21);
  ArmFskHandler();
  EXPECT_EQ(HandlerInstalled, 0);
  ArmToneHandler();
  EXPECT_EQ(HandlerInstalled, 0);
  EXPECT_EQ(machine::PortIn(0x21), maskBefore);
  for (int vector = 8; vector < 16; ++vector)
    EXPECT_EQ(machine::ReadVectorTable(uint8_t(vector)), nullptr) << vector;
  // Putting the port right in the setup screen makes it usable again.
  StationSettings.ComPort = 1;
  // Applying again has to clear the earlier verdict: both the ready flag and the note are worked
  // out afresh from the record.
  ApplyStationSettings();
  EXPECT_EQ(PortReady, 1);
  EXPECT_EQ(SettingsRepairNote(), "");
}

TEST_F(StationSettingsTest, SavingAShortFileMakesItWhole) {
  WriteFile({0x01, 0x00, 0x4D, 0x08});
  LoadStationSettings();
  EXPECT_NE(SettingsRepairNote(), "");
  ASSERT_TRUE(WriteStationSettingsFile());
  // The four bytes that were in the file survive (option 1, 2125 Hz) and the other fifteen are
  // defaults. Once the whole record is on disk the note is cleared.
  std::vector<uint8_t> expected = DefaultFileBytes;
  expected[0] = 0x01;
  expected[2] = 0x4D;
  expected[3] = 0x08;
  EXPECT_EQ(ReadFile(), expected);
  EXPECT_EQ(SettingsRepairNote(), "");
}

}  // namespace

// Port, interrupt and timing management, the asynchronous FSK edge handler and the receive ring.
// Handler tests inject audio edges through the machine, so each run of the handler latches the
// count of its own edge, as on the PC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/amtor_edge_handler.h"
#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "acquisition/tone_edge_handler.h"
#include "host/limiter.h"
#include "host/signal_sources.h"
#include "synth/signal_synth.h"
#include "machine/clock.h"
#include "machine/ports.h"
#include "settings/real48.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

constexpr uint8_t Com1Vector = 12;

void ResetReceiveParameters() {
  RxMode = 0;
  BaudRate = 45;
  DataBits = 5;
  CharMask = 31;
  ParityMode = 0;
  ExtraBit = 0;
  InvertTones = 0;
  SamplePhase = 0;
  MarkCount = 0;
  WriteIndex = 0;
  ReadIndex = 0;
}

void SentinelHandler() {}
void OtherHandler() {}

class PortTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    StationSettings = StationSettingsRecord{};
    HandlerInstalled = 0;
    ApplyStationSettings();
    ResetReceiveParameters();
  }
  void TearDown() override { DisarmFskHandler(); }
};

TEST_F(PortTimingTest, SetupPortAddressesVectorAndMask) {
  struct Case {
    uint16_t base, irq;
    uint16_t ier, lcr, mcr, msr;
    uint8_t mask;
  };
  const Case cases[] = {
      {0x3F8, 4, 0x3F9, 0x3FB, 0x3FC, 0x3FE, 0x10},
      {0x2F8, 3, 0x2F9, 0x2FB, 0x2FC, 0x2FE, 0x08},
      {0x2E8, 2, 0x2E9, 0x2EB, 0x2EC, 0x2EE, 0x04},
      {0x3E8, 7, 0x3E9, 0x3EB, 0x3EC, 0x3EE, 0x80},
  };
  for (const Case& c : cases) {
    HandlerInstalled = 1;
    FilteredPeriod = 777;
    SetupPort(c.base, c.irq);
    EXPECT_EQ(UartPorts.IER, c.ier);
    EXPECT_EQ(UartPorts.LCR, c.lcr);
    EXPECT_EQ(UartPorts.MCR, c.mcr);
    EXPECT_EQ(UartPorts.MSR, c.msr);
    EXPECT_EQ(IrqLine, c.irq);
    EXPECT_EQ(IrqMaskBit, c.mask);
    EXPECT_EQ(HandlerInstalled, 0);
    EXPECT_EQ(FilteredPeriod, 0);
    EXPECT_EQ(PortReady, 1);
  }
  // Lines the master controller's vectors 10..15 do not serve are refused.
  for (uint16_t irq : {0, 1, 8, 9, 15}) {
    SetupPort(0x3F8, irq);
    EXPECT_EQ(PortReady, 0) << irq;
    ArmFskHandler();
    EXPECT_EQ(HandlerInstalled, 0) << irq;
  }
}

TEST_F(PortTimingTest, ArmingProgramsPicUartAndVector) {
  machine::WriteVectorTable(Com1Vector, SentinelHandler);
  FilteredPeriod = 555;
  const uint8_t maskBefore = machine::PortIn(0x21);
  ArmFskHandler();
  EXPECT_EQ(HandlerInstalled, 1);
  EXPECT_EQ(machine::ReadVectorTable(Com1Vector), &AsyncEdgeHandler);
  EXPECT_EQ(SavedVector, &SentinelHandler);
  EXPECT_EQ(machine::PortIn(0x21), uint8_t(maskBefore & ~0x10));
  EXPECT_EQ(machine::PortIn(0x3FB), 0x00);  // LCR
  EXPECT_EQ(machine::PortIn(0x3FC), 0x0E);  // MCR: RTS, OUT1, OUT2
  EXPECT_EQ(machine::PortIn(0x3F9), 0x08);  // IER: modem status only
  EXPECT_EQ(FilteredPeriod, 0);
  EXPECT_EQ(EdgeTime, uint16_t(0u - uint16_t(machine::Now())));
  EXPECT_EQ(TickDeadline, EdgeTime);
  EXPECT_TRUE(machine::InterruptsEnabled());

  DisarmFskHandler();
  EXPECT_EQ(HandlerInstalled, 0);
  EXPECT_EQ(machine::ReadVectorTable(Com1Vector), &SentinelHandler);
  EXPECT_EQ(machine::PortIn(0x21) & 0x10, 0x10);
  EXPECT_EQ(machine::PortIn(0x3F9), 0x00);
  EXPECT_EQ(machine::PortIn(0x3FC), 0x0E);  // left as arming set it
  EXPECT_TRUE(machine::InterruptsEnabled());
}

TEST_F(PortTimingTest, LineStaysMaskedAfterDisarmWhateverItWasBefore) {
  machine::PortOut(0x21, 0x00);
  ArmToneHandler();
  DisarmToneHandler();
  EXPECT_EQ(machine::PortIn(0x21), 0x10);
}

TEST_F(PortTimingTest, HandlerChosenByModeAndArmingTwiceKeepsTheFirst) {
  struct Case {
    bool tone;
    uint8_t rxMode;
    machine::InterruptHandler expected;
  };
  const Case cases[] = {
      {false, 0, &AsyncEdgeHandler}, {false, 1, &AsyncEdgeHandler}, {false, 3, &AsyncEdgeHandler},
      {false, 2, &AmtorEdgeHandler}, {true, 0, &ToneEdgeHandler},   {true, 2, &ToneEdgeHandler},
  };
  for (const Case& c : cases) {
    machine::WriteVectorTable(Com1Vector, SentinelHandler);
    RxMode = c.rxMode;
    c.tone ? ArmToneHandler() : ArmFskHandler();
    EXPECT_EQ(machine::ReadVectorTable(Com1Vector), c.expected) << int(c.rxMode) << c.tone;
    // A second arm, even for another mode or handler, changes nothing.
    machine::WriteVectorTable(uint8_t(Com1Vector), c.expected);
    RxMode = c.rxMode == 2 ? 0 : 2;
    ArmFskHandler();
    ArmToneHandler();
    EXPECT_EQ(machine::ReadVectorTable(Com1Vector), c.expected);
    EXPECT_EQ(SavedVector, &SentinelHandler);
    DisarmFskHandler();
    EXPECT_EQ(machine::ReadVectorTable(Com1Vector), &SentinelHandler);
  }
}

TEST_F(PortTimingTest, ToneArmingLeavesFilteredPeriodAlone) {
  FilteredPeriod = 1234;
  ArmToneHandler();
  EXPECT_EQ(FilteredPeriod, 1234);
}

TEST_F(PortTimingTest, DisarmingTwiceRestoresOnce) {
  machine::WriteVectorTable(Com1Vector, SentinelHandler);
  ArmFskHandler();
  DisarmFskHandler();
  ASSERT_EQ(machine::ReadVectorTable(Com1Vector), &SentinelHandler);
  // Whatever happens afterwards is not undone by a second disarm.
  machine::WriteVectorTable(Com1Vector, OtherHandler);
  machine::PortOut(0x21, 0x00);
  machine::PortOut(0x3F9, 0x08);
  DisarmFskHandler();
  DisarmToneHandler();
  EXPECT_EQ(machine::ReadVectorTable(Com1Vector), &OtherHandler);
  EXPECT_EQ(machine::PortIn(0x21), 0x00);
  EXPECT_EQ(machine::PortIn(0x3F9), 0x08);
}

TEST_F(PortTimingTest, DeriveRxTimingTable) {
  struct Case {
    int16_t baud;
    uint8_t mode;
    uint16_t counts;
  };
  const Case cases[] = {
      {45, 0, 13126}, {50, 0, 11932}, {57, 0, 10481}, {75, 0, 7955},  {100, 0, 5966},
      {110, 1, 5424}, {150, 1, 3977}, {300, 1, 1989}, {100, 2, 23864}, {75, 3, 7955},
  };
  for (const Case& c : cases) {
    BaudRate = c.baud;
    RxMode = c.mode;
    SamplePhase = 9;
    MarkCount = 3;
    DeriveRxTiming();
    EXPECT_EQ(SampleInterval, c.counts) << c.baud << " mode " << int(c.mode);
    EXPECT_EQ(SamplePhase, 0);
    EXPECT_EQ(MarkCount, 0);
  }
}

TEST_F(PortTimingTest, SampleIntervalFollowsTheCalibratedClock) {
  StationSettings.TimerClock = DoubleToReal48(4770000.0);
  ApplyStationSettings();
  BaudRate = 50;
  DeriveRxTiming();
  EXPECT_EQ(SampleInterval, 11925);  // 4770000 / 50 / 8
}

TEST_F(PortTimingTest, BitsPerCharCases) {
  struct Case {
    uint16_t dataBits, extraBit, parityMode, expected;
  };
  const Case cases[] = {
      {5, 0, 0, 5}, {7, 0, 0, 7}, {7, 1, 2, 9}, {7, 0, 1, 8}, {8, 1, 0, 9}, {8, 1, 1, 10},
  };
  for (const Case& c : cases) {
    DataBits = c.dataBits;
    ExtraBit = c.extraBit;
    ParityMode = c.parityMode;
    DeriveRxTiming();
    EXPECT_EQ(BitsPerChar, c.expected) << c.dataBits << c.extraBit << c.parityMode;
  }
}

TEST_F(PortTimingTest, StartEmptiesTheRingAndStopDisarms) {
  WriteIndex = 17;
  ReadIndex = 5;
  BaudRate = 75;
  StartFskReceive();
  EXPECT_EQ(WriteIndex, 0);
  EXPECT_EQ(ReadIndex, 0);
  EXPECT_EQ(SampleInterval, 7955);
  EXPECT_EQ(HandlerInstalled, 1);
  StopFskReceive();
  EXPECT_EQ(HandlerInstalled, 0);
}

TEST_F(PortTimingTest, ReadTimerGivesTheFallingCount) {
  machine::AdvanceTime(70000);
  const uint16_t first = ReadTimer();
  EXPECT_EQ(first, uint16_t(0u - uint16_t(machine::Now())));
  machine::AdvanceTime(1000);
  const uint16_t second = ReadTimer();
  // Elapsed time is earlier minus later, modulo 65536.
  EXPECT_EQ(uint16_t(first - second), 1000 + machine::kPollQuantum);
  EXPECT_TRUE(machine::InterruptsEnabled());
}

// ---- receive ring ------------------------------------------------------------------------------

// Stores codes as a handler does: the byte first, then the index.
void ProduceCodes(int count) {
  for (int i = 0; i < count; ++i) {
    RxRing[WriteIndex] = uint8_t(i % 251 + 1);
    WriteIndex = uint16_t((WriteIndex + 1) & (RxRingSize - 1));
  }
}

TEST(ReceiveRingTest, LappingTheReader) {
  struct Case {
    int produced;
    std::vector<uint8_t> readable;  // the codes the reader gets, in order
  };
  const Case cases[] = {
      {0, {}},
      {3, {1, 2, 3}},
      {8191, {}},  // checked by count below
      {8192, {}},  // exactly a full lap reads as empty
      {8193, {uint8_t(8192 % 251 + 1)}},  // only the newest is left
  };
  for (const Case& c : cases) {
    WriteIndex = 100;
    ReadIndex = 100;
    CharMask = 127;
    ProduceCodes(c.produced);
    int got = 0;
    std::vector<uint8_t> codes;
    while (RingHasData() && got < 10000) {
      codes.push_back(RingRead());
      ++got;
    }
    if (c.produced == 8191) {
      EXPECT_EQ(got, 8191);
      EXPECT_EQ(codes.back(), uint8_t((8190 % 251 + 1) & 127));
    } else {
      for (uint8_t& code : codes) code &= 127;
      std::vector<uint8_t> expected = c.readable;
      for (uint8_t& code : expected) code &= 127;
      EXPECT_EQ(codes, expected) << c.produced;
    }
    EXPECT_FALSE(RingHasData());
  }
}

TEST(ReceiveRingTest, ReadMasksWithCharMaskAndWrapsTheIndex) {
  WriteIndex = 8190;
  ReadIndex = 8190;
  RxRing[8190] = 0xFF;
  RxRing[8191] = 0xE5;
  RxRing[0] = 0x9B;
  WriteIndex = 1;
  CharMask = 31;
  EXPECT_EQ(RingRead(), 0x1F);
  CharMask = 127;
  EXPECT_EQ(RingRead(), 0x65);
  EXPECT_EQ(ReadIndex, 0);
  CharMask = 0xFFFF;  // only the low byte counts
  EXPECT_EQ(RingRead(), 0x9B);
  EXPECT_EQ(ReadIndex, 1);
  EXPECT_FALSE(RingHasData());
}

// ---- asynchronous FSK edge handler ---------------------------------------------------------------

// Limited FSK audio as edges: one edge per half-period of the tone for the current level.
// Mark is the lower tone (the longer half-period).
struct FskEdges {
  double lastEdge;
  double markHalf = 1070.0;   // 1115 Hz
  double spaceHalf = 928.0;   // 1285 Hz
  double bitCounts;
  double end;

  FskEdges(double start, double baud) : lastEdge(start), bitCounts(2386363.4 / baud), end(start) {}

  void Hold(int level, double bits) {
    end += bits * bitCounts;
    const double half = level ? markHalf : spaceHalf;
    while (lastEdge + half <= end) {
      lastEdge += half;
      test_support::Edges().Add(uint64_t(std::llround(lastEdge)));
    }
  }
  // A start/stop character, first bit first.
  void Character(uint32_t code, int bits, double stopBits) {
    Hold(0, 1);
    for (int i = 0; i < bits; ++i) Hold((code >> i) & 1, 1);
    Hold(1, stopBits);
  }
  void Deliver() const {
    machine::AdvanceTime(uint64_t(std::llround(end)) + 100 - machine::Now());
  }
};

struct LoggedEdge {
  uint64_t time;  // machine time of the edge
  uint16_t count;
  uint8_t level;
  uint8_t phase;
  uint16_t nextSample;
};
std::vector<LoggedEdge> g_edgeLog;

// Runs the installed handler and notes what it left behind.
void LoggingAsyncHandler() {
  AsyncEdgeHandler();
  g_edgeLog.push_back({machine::Now(), EdgeTime, LineLevel, SamplePhase, NextSampleTime});
}

std::vector<uint8_t> DrainRing() {
  std::vector<uint8_t> codes;
  while (RingHasData()) codes.push_back(RingRead());
  return codes;
}

class AsyncHandlerTest : public PortTimingTest {
 protected:
  void SetUp() override {
    PortTimingTest::SetUp();
    g_edgeLog.clear();
    machine::AdvanceTime(1000);
  }
  // Arms the FSK handler with the parameters set, logging every edge.
  void Arm() {
    StartFskReceive();
    machine::WriteVectorTable(Com1Vector, LoggingAsyncHandler);
  }
  double Start() const { return double(machine::Now()) + 500; }

  // Arms, then holds mark for 12 bits so that the filter settles; what the ring got meanwhile
  // goes to settleCodes, and the log is cleared.
  FskEdges ArmAndSettle(double exactBaud) {
    Arm();
    FskEdges signal(Start(), exactBaud);
    if (InvertTones) std::swap(signal.markHalf, signal.spaceHalf);
    signal.Hold(1, 12);
    signal.Deliver();
    settleCodes = DrainRing();
    g_edgeLog.clear();
    return signal;
  }
  std::vector<uint8_t> settleCodes;
};

TEST_F(AsyncHandlerTest, CharactersForEachSetting) {
  struct Case {
    const char* what;
    int16_t baud;
    uint8_t mode;
    uint16_t dataBits, extraBit, parityMode, charMask;
    uint8_t invert;
    int sentBits;  // data bits on the air, parity included
    double stopBits;
    std::vector<uint32_t> sent;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"Baudot 45.45", 45, 0, 5, 0, 0, 31, 0, 5, 1.5, {0x1F, 0x00, 0x15, 0x0A, 0x01, 0x10},
       {0x1F, 0x00, 0x15, 0x0A, 0x01, 0x10}},
      // Mark sent on the higher tone: inverting brings the codes back.
      {"Baudot 50 inverted", 50, 0, 5, 0, 0, 31, 1, 5, 1.5, {0x1F, 0x00, 0x15}, {0x1F, 0x00, 0x15}},
      {"ASCII 110 7 bits even parity", 110, 1, 7, 0, 1, 127, 0, 8, 2, {0x41, 0xC2, 0x43},
       {0x41, 0x42, 0x43}},
      {"ASCII 300 8 bits", 300, 1, 8, 0, 0, 127, 0, 8, 1, {0x80 | 'T', 'a', 0x7F}, {'T', 'a', 0x7F}},
      {"ten slots store the first eight", 150, 1, 8, 1, 1, 127, 0, 10, 1, {0x3FF, 0x155},
       {0x7F, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    BaudRate = c.baud;
    RxMode = c.mode;
    DataBits = c.dataBits;
    ExtraBit = c.extraBit;
    ParityMode = c.parityMode;
    CharMask = c.charMask;
    InvertTones = c.invert;
    FskEdges signal = ArmAndSettle(c.baud == 45 ? 45.45 : c.baud);
    // Armed on the idle mark, the handler reads no character of its own, whichever tone is
    // mark: no level is read before the filter holds the tone.
    EXPECT_EQ(settleCodes, std::vector<uint8_t>{});
    for (uint32_t code : c.sent) signal.Character(code, c.sentBits, c.stopBits);
    signal.Hold(1, 2);
    signal.Deliver();
    EXPECT_EQ(DrainRing(), c.expected);
    StopFskReceive();
  }
}

TEST_F(AsyncHandlerTest, StartEdgeSetsTheGridAndDataBitsAreSampledMidBit) {
  FskEdges signal = ArmAndSettle(45.45);
  signal.Character(0x16, 5, 1.5);
  signal.Deliver();
  ASSERT_EQ(DrainRing(), std::vector<uint8_t>({0x16}));

  // The first edge that reads space starts phase 1; the edges before it are hunting.
  size_t startAt = 0;
  while (startAt < g_edgeLog.size() && g_edgeLog[startAt].phase != 1) ++startAt;
  ASSERT_LT(startAt, g_edgeLog.size());
  ASSERT_GT(startAt, 0u);
  EXPECT_EQ(g_edgeLog[startAt].level, 0);
  for (size_t i = 0; i < startAt; ++i) {
    EXPECT_EQ(g_edgeLog[i].phase, 0);
    EXPECT_EQ(g_edgeLog[i].level, 1);
  }
  const uint16_t start = g_edgeLog[startAt].count;

  // Every phase from 1 to the stop slot is entered once, in order, at the first edge at or
  // after its scheduled count: start edge + (phase - 1) quarter bits. Data bit k is taken at
  // phase 4k + 3, the middle of the bit; the stop slot's test at 27 finds mark and goes
  // straight back to hunting.
  auto checkOnTime = [&](size_t i, int phase) {
    const uint16_t scheduled = uint16_t(start - (phase - 1) * SampleInterval);
    const int16_t late = int16_t(uint16_t(scheduled - g_edgeLog[i].count));
    EXPECT_GE(late, 0) << phase;
    EXPECT_LT(late, 1071) << phase;  // within one half-period
    EXPECT_LT(int16_t(uint16_t(scheduled - g_edgeLog[i - 1].count)), 0) << phase;  // not earlier
  };
  int expectedPhase = 1;
  size_t i = startAt + 1;
  for (; i < g_edgeLog.size() && expectedPhase <= 26; ++i) {
    if (g_edgeLog[i].phase == expectedPhase + 1) {
      ++expectedPhase;
      checkOnTime(i, expectedPhase);
    } else if (g_edgeLog[i].phase == expectedPhase) {
      continue;
    } else if (expectedPhase < 26) {
      FAIL() << "phase skipped after " << expectedPhase;
    } else {
      ASSERT_EQ(g_edgeLog[i].phase, 0);
      checkOnTime(i, 27);
      expectedPhase = 27;
    }
  }
  EXPECT_EQ(expectedPhase, 27);
  for (; i < g_edgeLog.size(); ++i) EXPECT_EQ(g_edgeLog[i].phase, 0);
}

// Each data bit shows its value only in its middle 30 per cent and the opposite level around
// it: only samples taken mid-bit read the code.
TEST_F(AsyncHandlerTest, OnlyTheMiddleOfEachDataBitCounts) {
  for (int16_t baud : {45, 75}) {
    SCOPED_TRACE(baud);
    SetUp();
    BaudRate = baud;
    FskEdges signal = ArmAndSettle(baud == 45 ? 45.45 : baud);
    const std::vector<uint8_t> sent = {0x16, 0x09, 0x1F, 0x00};
    for (uint8_t code : sent) {
      signal.Hold(0, 1);
      for (int i = 0; i < 5; ++i) {
        const int value = (code >> i) & 1;
        signal.Hold(!value, 0.35);
        signal.Hold(value, 0.3);
        signal.Hold(!value, 0.35);
      }
      signal.Hold(1, 1.5);
    }
    signal.Deliver();
    EXPECT_EQ(DrainRing(), sent);
    StopFskReceive();
  }
}

TEST_F(AsyncHandlerTest, BreakGivesOneZeroCodeThenWaitsForMark) {
  FskEdges signal = ArmAndSettle(45.45);
  const double breakStart = signal.end;
  signal.Hold(0, 20);  // a long space
  const double breakEnd = signal.end;
  signal.Hold(1, 0.6);  // back to mark, shorter than a bit: the stop slot sees it
  signal.Character(0x0E, 5, 1.5);
  signal.Hold(1, 1);
  signal.Deliver();
  EXPECT_EQ(DrainRing(), std::vector<uint8_t>({0x00, 0x0E}));

  // During the break, after the zero code, the phase stays in the stop slot (24 to 26; the
  // test at 27 steps back to 26) and never returns to hunting; the samples go on.
  bool inBreak = false;
  int stopTests = 0;
  for (size_t i = 1; i < g_edgeLog.size(); ++i) {
    const double time = double(g_edgeLog[i].time);
    if (time > breakStart + 6 * signal.bitCounts && time < breakEnd) {
      inBreak = true;
      EXPECT_GE(g_edgeLog[i].phase, 24);
      EXPECT_LE(g_edgeLog[i].phase, 26);
      if (g_edgeLog[i].phase == 26 && g_edgeLog[i - 1].phase == 26 &&
          g_edgeLog[i].nextSample != g_edgeLog[i - 1].nextSample)
        ++stopTests;
    }
  }
  EXPECT_TRUE(inBreak);
  EXPECT_GT(stopTests, 40);  // tested again every quarter bit: about 13 bits x 4
}

TEST_F(AsyncHandlerTest, FilterFillsBeforeALevelIsReadAndEqualityReadsMark) {
  // Edges of one half-period each, the first that long after the arming. kNotRead: the edge
  // left LineLevel as it was before the arming (1), and started nothing.
  constexpr int kNotRead = -1;
  struct Case {
    const char* what;
    uint16_t period;
    int edges;
    uint16_t filtered;
    int level;
  };
  const Case cases[] = {
      {"the first edge ends the time since the arming: left out", 900, 1, 0, kNotRead},
      {"the second fills the filter with its half-period", 900, 3, 900, kNotRead},
      {"no level in the first eight edges, though the filter reads space", 900, 8, 900, kNotRead},
      {"then space starts a character", 900, 9, 900, 0},
      {"a filtered period equal to CenterPeriod is mark", 994, 60, 994, 1},
      {"one count less is space", 993, 60, 993, 0},
      {"long half-periods wrap the accumulator modulo 65536", 20000, 8, 16112, kNotRead},
      {"and then read as short ones", 20000, 9, 700, 0},
      {"or long", 20000, 10, 5525, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    InvertTones = 0;
    LineLevel = 1;
    Arm();
    const uint64_t armed = machine::Now();
    for (int i = 1; i <= c.edges; ++i) test_support::Edges().Add(armed + uint64_t(i) * c.period);
    machine::AdvanceTime(uint64_t(c.edges) * c.period + 1);
    ASSERT_EQ(g_edgeLog.size(), size_t(c.edges));
    EXPECT_EQ(FilteredPeriod, c.filtered);
    EXPECT_EQ(LineLevel, c.level == kNotRead ? 1 : c.level);
    if (c.level == kNotRead) {
      EXPECT_EQ(SamplePhase, 0);
    } else if (c.edges == 9 && c.level == 0) {
      EXPECT_EQ(SamplePhase, 1);  // the first level read: a start
    }
    StopFskReceive();
  }
}

TEST_F(AsyncHandlerTest, NoEdgesNoSamples) {
  Arm();
  SamplePhase = 5;
  machine::AdvanceTime(2000000);
  EXPECT_TRUE(g_edgeLog.empty());
  EXPECT_EQ(SamplePhase, 5);
  EXPECT_FALSE(RingHasData());
}

// End to end: a clean talvo-gen RTTY file through the limiter, the machine's UART and the
// handler puts exactly the sent Baudot codes into the ring.
TEST_F(AsyncHandlerTest, GeneratedRttyFileGivesTheSentCodes) {
  const std::string text = "RYRY CQ DE TALVO 0123456789 THE QUICK BROWN FOX.";
  const std::vector<uint8_t> sent = synth::EncodeBaudot(text);
  ASSERT_GT(sent.size(), text.size());
  EXPECT_EQ(sent.front(), 0x1F);  // letters shift
  for (int rate : {8000, 11025, 48000}) {
    SCOPED_TRACE(rate);
    SetUp();
    const std::string wav = test_support::UseTempDosDirectory() + "/rtty.wav";
    const std::string command = std::string(TALVO_BINARY_DIR) + "/talvo-gen rtty --baud 45.45 --rate " +
                                std::to_string(rate) + " --text '" + text + "' -o " + wav + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto limiter = std::make_unique<host::Limiter>(host::OpenSoundFile(wav));
    machine::InstallEdgeSource(limiter.get());

    BaudRate = 45;
    StartFskReceive();
    // The file starts with a second of mark. What the empty filter started at arming has
    // ended long before the first character: drop it, as the receive screen's first look at
    // the ring would show it.
    machine::AdvanceTime(machine::SecondsToCounts(0.8));
    ReadIndex = WriteIndex;
    for (int i = 0; i < 600 && !limiter->StreamEnded(); ++i)
      machine::AdvanceTime(machine::SecondsToCounts(0.1));
    machine::AdvanceTime(machine::SecondsToCounts(0.5));
    EXPECT_TRUE(limiter->StreamEnded());
    StopFskReceive();
    machine::InstallEdgeSource(&test_support::Edges());
    EXPECT_EQ(DrainRing(), sent);
  }
}

}  // namespace

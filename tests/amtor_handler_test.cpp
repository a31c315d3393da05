// The synchronous AMTOR edge handler: bit clock from transitions, the four-mark window, the
// locked phases and the clock correction. Edges are injected through the machine, so every run
// of the handler latches its own edge's count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/amtor_edge_handler.h"
#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "host/limiter.h"
#include "host/signal_sources.h"
#include "synth/signal_synth.h"
#include "machine/clock.h"
#include "machine/ports.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t WholeBit = 23864;  // 100 baud at the default clock
constexpr uint16_t HalfBit = WholeBit / 2;

uint16_t CountAt(uint64_t time) { return uint16_t(0u - uint16_t(time)); }

// Limited FSK audio: one edge per half-period of the current level's tone (mark the lower).
struct BitEdges {
  double lastEdge;
  double end;
  double bitCounts;
  static constexpr double MarkHalf = 1070.0;   // 1115 Hz
  static constexpr double SpaceHalf = 928.0;   // 1285 Hz

  BitEdges(double start, double baud) : lastEdge(start), end(start), bitCounts(2386363.4 / baud) {}

  void Hold(int level, double bits) {
    end += bits * bitCounts;
    const double half = level ? MarkHalf : SpaceHalf;
    while (lastEdge + half <= end) {
      lastEdge += half;
      test_support::Edges().Add(uint64_t(std::llround(lastEdge)));
    }
  }
  void Bits(const std::vector<int>& bits) {
    for (int bit : bits) Hold(bit, 1);
  }
  // A 7-bit code, bit 0 first.
  void Code(uint8_t code) {
    for (int i = 0; i < 7; ++i) Hold((code >> i) & 1, 1);
  }
  void Deliver() const { machine::AdvanceTime(uint64_t(std::llround(end)) + 100 - machine::Now()); }
};

std::vector<uint8_t> DrainRing() {
  std::vector<uint8_t> codes;
  while (RingHasData()) codes.push_back(RingRead());
  return codes;
}

// Seven bits of `bits` from `first`, the first in bit 0.
uint8_t Group(const std::vector<int>& bits, size_t first) {
  uint8_t code = 0;
  for (int i = 0; i < 7; ++i) code = uint8_t(code | (bits[first + i] << i));
  return code;
}

class AmtorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    StationSettings = StationSettingsRecord{};
    HandlerInstalled = 0;
    ApplyStationSettings();
    RxMode = 2;
    BaudRate = 100;
    DataBits = 7;
    CharMask = 127;
    ParityMode = 0;
    ExtraBit = 0;
    InvertTones = 0;
    machine::AdvanceTime(1000);
    StartFskReceive();
    ASSERT_EQ(SampleInterval, WholeBit);
    ASSERT_EQ(machine::ReadVectorTable(12), &AmtorEdgeHandler);
  }
  void TearDown() override { StopFskReceive(); }

  // Steady mark until the filter has settled, then a restart of the synchronisation as the
  // decoder does it: SamplePhase 0 and the unread codes dropped.
  BitEdges Settled(double baud = 100.0) {
    BitEdges signal(double(machine::Now()) + 300, baud);
    signal.Hold(1, 10);
    signal.Deliver();
    Restart();
    return signal;
  }
  static void Restart() {
    SamplePhase = 0;
    ReadIndex = WriteIndex;
  }
};

TEST_F(AmtorHandlerTest, LocksWhereTheWindowFirstHoldsFourMarks) {
  struct Case {
    const char* what;
    std::vector<int> bits;  // sampled bits from the first transition on (the first is space)
    size_t lockedAfter;     // samples taken when the window first holds four marks
  };
  const Case cases[] = {
      {"four marks at once", {0, 0, 0, 1, 1, 1, 1}, 7},
      {"three marks, slide twice", {0, 0, 0, 1, 1, 1, 0, 0, 1}, 9},
      {"five marks, slide until two leave", {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}, 9},
      {"one mark, slide", {0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 11},
  };
  const std::vector<uint8_t> sent = {0x1E, 0x63, 0x0F, 0x78, 0x47};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    BitEdges signal = Settled();
    std::vector<int> bits = c.bits;
    for (uint8_t code : sent)
      for (int i = 0; i < 7; ++i) bits.push_back((code >> i) & 1);
    bits.insert(bits.end(), {1, 1, 1});  // not a whole code
    signal.Bits(bits);
    signal.Deliver();
    // The window that passed the test is not stored; the codes after it are, with no
    // further look at their marks (0x1E has 4, 0x63 has 4, but the cut is all that counts).
    std::vector<uint8_t> expected;
    for (size_t first = c.lockedAfter; first + 7 <= bits.size(); first += 7)
      expected.push_back(Group(bits, first));
    EXPECT_EQ(DrainRing(), expected);
    StopFskReceive();
  }
}

TEST_F(AmtorHandlerTest, ChanceLockStaysUntilTheSynchronisationIsRestarted) {
  BitEdges signal = Settled();
  // Three spaces, then 0x0F repeated: the first seven samples already hold four marks, three
  // bits into the real character.
  std::vector<int> bits = {0, 0, 0};
  auto add = [&bits](uint8_t code) {
    for (int i = 0; i < 7; ++i) bits.push_back((code >> i) & 1);
  };
  add(0x0F);
  add(0x0F);
  // Then 0x0F and 0x78 alternating: cut at the wrong place they give 1 and 7 marks.
  for (int i = 0; i < 4; ++i) {
    add(0x0F);
    add(0x78);
  }
  signal.Bits(bits);
  signal.Deliver();
  std::vector<uint8_t> expected;
  for (size_t first = 7; first + 7 <= bits.size(); first += 7) expected.push_back(Group(bits, first));
  const std::vector<uint8_t> got = DrainRing();
  EXPECT_EQ(got, expected);
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got[2], 0x40);  // one mark
  EXPECT_EQ(got[3], 0x7F);  // seven marks
  EXPECT_GE(SamplePhase, 8);

  // Steady mark, the restart, then a character boundary at a transition: locked right.
  signal.Hold(1, 5);
  signal.Deliver();
  Restart();
  const std::vector<uint8_t> sent = {0x78, 0x0F, 0x47, 0x1B, 0x2D, 0x36};
  for (uint8_t code : sent) signal.Code(code);
  signal.Hold(1, 3);
  signal.Deliver();
  EXPECT_EQ(DrainRing(), std::vector<uint8_t>(sent.begin() + 1, sent.end()));
}

TEST_F(AmtorHandlerTest, ClockOffByHalfAPercentStaysInStep) {
  const std::vector<uint8_t> valid = {0x0F, 0x47, 0x1B, 0x2D, 0x36, 0x53, 0x65, 0x6A, 0x71, 0x72};
  for (double baud : {99.5, 100.5}) {
    SCOPED_TRACE(baud);
    SetUp();
    BitEdges signal = Settled(baud);
    std::vector<uint8_t> sent = {0x78};  // found by the window, not stored
    for (int i = 0; i < 120; ++i) sent.push_back(valid[(i * 7) % valid.size()]);
    for (uint8_t code : sent) signal.Code(code);
    signal.Hold(1, 3);
    signal.Deliver();
    EXPECT_EQ(DrainRing(), std::vector<uint8_t>(sent.begin() + 1, sent.end()));
    StopFskReceive();
  }
}

class AmtorCorrectionTest : public AmtorHandlerTest {
 protected:
  // Installs the handler afresh, so that its filter is empty and reads space.
  static void Rearm() {
    StopFskReceive();
    StartFskReceive();
  }
  // One edge at `time`, due exactly at its sample, with the handler in the given state. The
  // edge reads space and follows a space: no transition. The window holds four marks, none
  // of them in bit 0.
  static void PrepareEdge(uint64_t time, uint8_t phase, uint16_t transitionTime) {
    SamplePhase = phase;
    LineLevel = 0;
    TransitionTime = transitionTime;
    NextSampleTime = CountAt(time);
    ShiftWindow = 0x1E;
    MarkCount = 4;
    EdgeTime = uint16_t(CountAt(time) + 1000);
    test_support::Edges().Add(time);
  }
};

TEST_F(AmtorCorrectionTest, SignOfTheCorrection) {
  struct Case {
    const char* what;
    uint8_t phase;
    int early;      // transition this many counts before the expected boundary (negative: after)
    bool none;      // no transition recorded
    int shift;      // expected change of the next sample's count beyond one bit
  };
  const Case cases[] = {
      {"on time", 9, 0, false, 0},
      {"early by 1600", 9, 1600, false, 100},    // next sample earlier: a larger count
      {"late by 1600", 9, -1600, false, -100},
      {"early by 17", 12, 17, false, 1},
      {"late by 17", 12, -17, false, -2},        // arithmetic shift: towards minus infinity
      {"early by 8000", 13, 8000, false, 500},
      {"just locked", 7, 1600, false, 100},      // phase 8 with four marks corrects too
      {"no transition", 9, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rearm();
    const uint64_t time = machine::Now() + 1000;
    const uint16_t count = CountAt(time);
    // The boundary expected before a sample lies half a bit earlier: a larger count.
    const uint16_t transition = c.none ? 0 : uint16_t(count + HalfBit + c.early);
    PrepareEdge(time, c.phase, transition);
    machine::AdvanceTime(2000);
    EXPECT_EQ(SamplePhase, c.phase + 1);
    EXPECT_EQ(int16_t(uint16_t(NextSampleTime - (count - WholeBit))), c.shift);
    EXPECT_EQ(TransitionTime, 0);
  }
}

TEST_F(AmtorCorrectionTest, StoringSampleDoesNotCorrectAndTheNextUsesTheOldTransition) {
  const uint64_t time = machine::Now() + 1000;
  const uint16_t count = CountAt(time);
  const uint16_t transition = uint16_t(count + HalfBit);  // on time for the storing sample
  PrepareEdge(time, 14, transition);
  machine::AdvanceTime(2000);
  EXPECT_EQ(SamplePhase, 8);
  EXPECT_EQ(NextSampleTime, uint16_t(count - WholeBit));
  EXPECT_EQ(TransitionTime, transition);  // kept for the next sample
  ASSERT_TRUE(RingHasData());
  EXPECT_EQ(RingRead(), 0x0F);  // the window after its last bit (space) went in

  // The next sample, one bit on: the same transition lies a whole bit before its boundary,
  // so the schedule moves a sixteenth of a bit earlier.
  const uint64_t next = time + WholeBit;
  ASSERT_EQ(CountAt(next), NextSampleTime);
  test_support::Edges().Add(next);
  machine::AdvanceTime(next + 10 - machine::Now());
  EXPECT_EQ(SamplePhase, 9);
  EXPECT_EQ(int16_t(uint16_t(NextSampleTime - (CountAt(next) - WholeBit))), WholeBit >> 4);
}

TEST_F(AmtorCorrectionTest, TransitionAtCountZeroIsNotUsed) {
  // Per case: the count of an edge that is a transition (not yet a sample), then the sample.
  const std::pair<uint16_t, int> cases[] = {{0, 0}, {1, -434}};
  for (const auto& [transitionCount, shift] : cases) {
    SCOPED_TRACE(transitionCount);
    Rearm();
    // The first machine time ahead whose count is transitionCount.
    uint64_t first = (machine::Now() / 65536 + 2) * 65536 - transitionCount;
    ASSERT_EQ(CountAt(first), transitionCount);
    const uint64_t sample = first + 5000;
    SamplePhase = 9;
    LineLevel = 1;  // the edge reads space: a transition
    TransitionTime = 0;
    NextSampleTime = CountAt(sample);
    EdgeTime = uint16_t(transitionCount + 1000);
    test_support::Edges().Add(first);
    test_support::Edges().Add(sample);
    machine::AdvanceTime(first + 1 - machine::Now());
    EXPECT_EQ(TransitionTime, transitionCount);
    EXPECT_EQ(SamplePhase, 9);  // not yet due
    machine::AdvanceTime(sample + 1 - machine::Now());
    EXPECT_EQ(SamplePhase, 10);
    EXPECT_EQ(int16_t(uint16_t(NextSampleTime - (CountAt(sample) - WholeBit))), shift);
  }
}

TEST_F(AmtorHandlerTest, SteadyLevelGivesNoCorrection) {
  BitEdges signal = Settled();
  signal.Code(0x78);  // lock
  signal.Deliver();
  ASSERT_EQ(SamplePhase, 8);
  // Steady mark: every sample runs a whole bit after the one before.
  uint16_t previous = NextSampleTime;
  int samples = 0;
  for (int i = 0; i < 20; ++i) {
    signal.Hold(1, 1);
    signal.Deliver();
    if (NextSampleTime != previous) {
      EXPECT_EQ(uint16_t(previous - NextSampleTime), WholeBit) << i;
      ++samples;
    }
    previous = NextSampleTime;
  }
  EXPECT_GE(samples, 18);
}

// End to end: talvo-gen SITOR-B broadcasts through the limiter and the machine's UART. The
// handler locks during the phasing signals and then stores every code of the stream in order,
// also when the file starts mid-character or the transmitter's clock is off.
TEST_F(AmtorHandlerTest, GeneratedBroadcastGivesTheSentStream) {
  const std::string text = "ZCZC EA12\nNAVTEX TEST 0123456789\nNNNN";
  const std::vector<uint8_t> sent = synth::InterleaveAmtor(synth::EncodeAmtor(text), 36, 10);
  struct Case {
    const char* options;
    size_t lockedBy;  // the first stored code is at most this far into the stream
  };
  const Case cases[] = {
      {"--rate 8000", 12},
      {"--rate 48000", 12},
      {"--rate 11025 --skip 0.035", 14},  // half a character cut off
      {"--rate 8000 --baud 100.5", 12},   // a clock half a per cent fast
      {"--rate 8000 --baud 99.5", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SetUp();
    const std::string wav = test_support::UseTempDosDirectory() + "/fec.wav";
    const std::string command = std::string(TALVO_BINARY_DIR) + "/talvo-gen amtor " + c.options +
                                " --text '" + text + "' -o " + wav + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto limiter = std::make_unique<host::Limiter>(host::OpenSoundFile(wav));
    machine::InstallEdgeSource(limiter.get());
    StopFskReceive();
    StartFskReceive();
    for (int i = 0; i < 600 && !limiter->StreamEnded(); ++i)
      machine::AdvanceTime(machine::SecondsToCounts(0.1));
    machine::AdvanceTime(machine::SecondsToCounts(0.2));
    EXPECT_TRUE(limiter->StreamEnded());
    StopFskReceive();
    machine::InstallEdgeSource(&test_support::Edges());

    // The phasing signals repeat every two codes, so the stored codes are placed by the end of
    // the stream: they must be its last codes, from a start during the phasing.
    const std::vector<uint8_t> got = DrainRing();
    ASSERT_LE(got.size(), sent.size());
    EXPECT_GE(got.size(), sent.size() - c.lockedBy);
    const std::vector<uint8_t> expected(sent.end() - long(got.size()), sent.end());
    const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_EQ(mismatch.first, got.end()) << "first difference at code " << (mismatch.first - got.begin())
                                          << " of " << got.size();
  }
}

}  // namespace

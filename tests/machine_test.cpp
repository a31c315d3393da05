// The PC model: timer latch, interrupt path through UART and interrupt controller, console.
#include <gtest/gtest.h>

#include <functional>

#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "support/test_machine.h"

namespace {

// The command 0 latches channel 0, which freezes a copy of the 16-bit count. The two reads then
// give its low and high byte from the same moment; unlatched, the count could run on between them.
uint16_t LatchTimer() {
  machine::PortOut(0x43, 0x00);
  const uint8_t low = machine::PortIn(0x40);
  const uint8_t high = machine::PortIn(0x40);
  return uint16_t(high << 8 | low);
}

// A handler takes no arguments and returns nothing, so it reports through these globals. Tests
// that use the run count set it to 0 first.
int g_handlerRuns = 0;
uint16_t g_handlerCount = 0;
void CountingHandler() {
  ++g_handlerRuns;
  // End of interrupt for the interrupt controller; without it the line stays blocked after the
  // first run.
  machine::PortOut(0x20, 0x20);
  // Reading the modem status register clears its change bits and with them the UART's request, so
  // that the next edge can raise a new one.
  machine::PortIn(0x3FE);
  g_handlerCount = LatchTimer();
}

// The gates between an edge and the handler. Bit 3 of ier enables modem status interrupts, and bit
// 3 of mcr is OUT2, which connects the UART to the interrupt line. A 0 bit in picMask opens a
// line: 0xEF opens IRQ4. The vector is 8 plus the line, so 12 for IRQ4.
struct PortSetup {
  uint8_t ier;
  uint8_t mcr;
  uint8_t picMask;
  uint8_t vector;
  bool expectInterrupt;
  const char* what;
};

// Names the case; without it GoogleTest prints the struct's raw bytes, padding included.
void PrintTo(const PortSetup& setup, std::ostream* out) { *out << setup.what; }

class InterruptPath : public ::testing::TestWithParam<PortSetup> {};

TEST_P(InterruptPath, EdgeReachesHandlerOnlyWhenEveryGateIsOpen) {
  test_support::ResetMachine();
  g_handlerRuns = 0;
  const PortSetup& setup = GetParam();
  machine::WriteVectorTable(setup.vector, CountingHandler);
  machine::PortOut(0x3F9, setup.ier);
  machine::PortOut(0x3FC, setup.mcr);
  machine::PortOut(0x21, setup.picMask);
  test_support::Edges().Add(5000);
  machine::AdvanceTime(10000);
  EXPECT_EQ(g_handlerRuns, setup.expectInterrupt ? 1 : 0) << setup.what;
  if (setup.expectInterrupt) {
    // The counter runs down from 0, so the edge at 5000 reads 65536 - 5000 = 60536. The handler
    // thus sees the time of the edge, not the 10000 at which the advance ends.
    EXPECT_EQ(g_handlerCount, uint16_t(0u - 5000u)) << setup.what;
  }
}

// The first row opens everything. The next three each close one gate, and the last opens IRQ3 with
// its vector 11 while the card still signals on IRQ4.
INSTANTIATE_TEST_SUITE_P(
    Gates, InterruptPath,
    ::testing::Values(PortSetup{0x08, 0x0E, 0xEF, 12, true, "COM1 on IRQ4, all open"},
                      PortSetup{0x08, 0x0E, 0xFF, 12, false, "line masked"},
                      PortSetup{0x00, 0x0E, 0xEF, 12, false, "IER 0"},
                      PortSetup{0x08, 0x06, 0xEF, 12, false, "OUT2 off"},
                      PortSetup{0x08, 0x0E, 0xF7, 11, false, "handler on IRQ3, card on IRQ4"}));

TEST(Timer, LatchReadsTheDownCountingCounter) {
  test_support::ResetMachine();
  // More than one full turn of the 16-bit counter: 70000 - 65536 = 4464, so the reading must wrap.
  machine::AdvanceTime(70000);
  const uint16_t first = LatchTimer();
  // Latching costs one poll quantum itself, and the count read already includes it.
  EXPECT_EQ(first, uint16_t(0u - uint32_t(70000 + machine::kPollQuantum)));
  machine::AdvanceTime(994);
  const uint16_t second = LatchTimer();
  // The counter runs down, so the elapsed time is first minus second; the 16-bit cast keeps that
  // right across a wrap.
  EXPECT_EQ(uint16_t(first - second), 994 + machine::kPollQuantum);
}

TEST(Interrupts, EdgeWhileDisabledIsServedLaterWithItsOwnCount) {
  test_support::ResetMachine();
  g_handlerRuns = 0;
  machine::WriteVectorTable(12, CountingHandler);
  machine::PortOut(0x3F9, 0x08);
  machine::PortOut(0x3FC, 0x0E);
  machine::PortOut(0x21, 0xEF);
  test_support::Edges().Add(300);
  machine::DisableInterrupts();
  machine::AdvanceTime(1000);
  EXPECT_EQ(g_handlerRuns, 0);
  // The waiting edge is served inside this call, with the count of its own time: 65536 - 300, not
  // that of the 1000 units that have passed.
  machine::EnableInterrupts();
  EXPECT_EQ(g_handlerRuns, 1);
  EXPECT_EQ(g_handlerCount, uint16_t(0u - 300u));
}

TEST(Interrupts, HandlerWithoutEndOfInterruptBlocksItsLine) {
  test_support::ResetMachine();
  // Static, so that the lambda can use it without a capture. The separate assignment resets it
  // when the test is repeated in one process.
  static int runs = 0;
  runs = 0;
  // This handler sends no end of interrupt, so the edge at 200 finds its line still in service and
  // must not run it again.
  machine::WriteVectorTable(12, [] { ++runs; });
  machine::PortOut(0x3F9, 0x08);
  machine::PortOut(0x3FC, 0x0E);
  machine::PortOut(0x21, 0xEF);
  test_support::Edges().Add(100);
  test_support::Edges().Add(200);
  machine::AdvanceTime(1000);
  EXPECT_EQ(runs, 1);
}

class RecordingSpeaker : public machine::SpeakerSink {
 public:
  void SetTone(double hertz, bool on) override {
    lastHertz = hertz;
    lastOn = on;
  }
  double lastHertz = 0;
  bool lastOn = false;
};

TEST(Speaker, ChannelTwoAndPort61DriveTheTone) {
  test_support::ResetMachine();
  RecordingSpeaker speaker;
  machine::InstallSpeaker(&speaker);
  machine::SpeakerTone(440);
  EXPECT_TRUE(speaker.lastOn);
  // The tone comes from a whole-number divider of the timer clock, so 440 Hz is met only closely:
  // a divider of 2711 gives about 440.1.
  EXPECT_NEAR(speaker.lastHertz, 440.0, 0.5);
  machine::SpeakerOff();
  EXPECT_FALSE(speaker.lastOn);
  // The speaker is a local variable; the machine must let go of it before it is destroyed.
  machine::InstallSpeaker(nullptr);
}

TEST(Console, WritesWrapAndScrollTheWholeScreen) {
  test_support::ResetMachine();
  machine::SetTextMode3();
  machine::SetTextColour(15);
  machine::SetBackgroundColour(1);
  machine::MoveCursor(1, 1);
  machine::WriteText("top");
  machine::MoveCursor(80, 25);
  machine::WriteChar('X');  // past column 80 on the last row: the screen scrolls up
  EXPECT_EQ(machine::CursorColumn(), 1);
  EXPECT_EQ(machine::CursorRow(), 25);
  EXPECT_EQ(test_support::ScreenRow(24).back(), 'X');
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, 3), "   ");
  // The attribute holds the background in its high digit and the text colour in its low one: 1 and
  // 15 give 0x1F.
  EXPECT_EQ(test_support::ScreenAttribute(80, 24), 0x1F);
}

TEST(Console, ControlCharactersMoveTheCursorOnly) {
  test_support::ResetMachine();
  machine::SetTextMode3();
  machine::MoveCursor(10, 5);
  // Line feed keeps the column and carriage return keeps the row; only both together start a new
  // line.
  machine::WriteChar(10);
  EXPECT_EQ(machine::CursorColumn(), 10);
  EXPECT_EQ(machine::CursorRow(), 6);
  machine::WriteChar(13);
  EXPECT_EQ(machine::CursorColumn(), 1);
  const int beepsBefore = test_support::FrontEnd().beeps;
  machine::WriteChar(7);
  EXPECT_EQ(test_support::FrontEnd().beeps, beepsBefore + 1);
  EXPECT_EQ(machine::CursorColumn(), 1);
}

TEST(Console, ClearToEndOfLineUsesTheCurrentColours) {
  test_support::ResetMachine();
  machine::SetTextMode3();
  machine::SetTextColour(7);
  machine::SetBackgroundColour(0);
  machine::WriteText("abcdef");
  machine::SetTextColour(14);
  machine::SetBackgroundColour(4);
  machine::MoveCursor(3, 1);
  machine::ClearToEndOfLine();
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, 6), "ab    ");
  EXPECT_EQ(test_support::ScreenAttribute(2, 1), 0x07);
  // Cells from the cursor on take the new colours, 4 and 14 giving 0x4E, while column 2 keeps its
  // old 0x07.
  EXPECT_EQ(test_support::ScreenAttribute(3, 1), 0x4E);
  EXPECT_EQ(machine::CursorColumn(), 3);
}

TEST(Console, LineInputEditsWithBackspaceAndEndsOnEnter) {
  test_support::ResetMachine();
  machine::SetTextMode3();
  test_support::PushText("C:\\DATX");
  test_support::PushKey(8);
  test_support::PushText("A\r");
  EXPECT_EQ(machine::ReadLine(80), "C:\\DATA");
  // The trailing blank shows that Enter leaves no character on the screen.
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, 8), "C:\\DATA ");
}

// Key polls cost machine time only while the program is idle: file or printer work between
// them makes them free, a bare polling loop (or one that only draws or reads the timer, as the
// receive screens and displays do) keeps paying one quantum per look.
TEST(KeyPolls, CostMachineTimeOnlyWhenNothingElseIsDone) {
  struct Case {
    const char* what;
    std::function<void(int poll)> between;  // what the loop does after each poll
    uint64_t timerLooksPerPoll;             // timer latches, which cost a quantum each
    bool keyPollsFree;
  };
  test_support::ResetMachine();
  test_support::UseTempDosDirectory();
  // The loops poll with no key queued, which must not end the test.
  test_support::FrontEnd().throwWhenExhausted = false;
  const int file = machine::DosCreate("POLLS.TXT");
  ASSERT_GE(file, 0);
  const uint8_t chunk[201] = {};
  constexpr int kPolls = 100000;
  const Case cases[] = {
      {"a file write every 201 polls, as a save does",
       [&](int poll) { if (poll % 201 == 0) machine::DosWrite(file, chunk, sizeof chunk); }, 0,
       true},
      {"a printed character every poll", [](int) { machine::BiosPrintChar(0, 'A'); }, 0, true},
      {"nothing", [](int) {}, 0, false},
      {"a character on the screen", [](int) { machine::WriteChar('A'); }, 0, false},
      {"a timer latch", [](int) { LatchTimer(); }, 1, false},
  };
  for (const Case& c : cases) {
    machine::BiosPrintChar(0, 'A');  // work just before: the free polls after it are spent
    const uint64_t start = machine::Now();
    for (int poll = 0; poll < kPolls; ++poll) {
      (void)machine::KeyAvailable();
      c.between(poll);
    }
    const uint64_t spent = machine::Now() - start;
    // Latches are charged in any case, so their cost is taken out before the polls are judged.
    const uint64_t timer = c.timerLooksPerPoll * kPolls * machine::kPollQuantum;
    if (c.keyPollsFree) {
      // In the save case up to 201 polls pass between two writes, so this holds only while
      // kFreeKeyPolls covers that many.
      EXPECT_EQ(spent, timer) << c.what;
    } else {
      // A lower bound, because the character printed before the loop still leaves up to
      // kFreeKeyPolls polls free.
      EXPECT_GE(spent, timer + (kPolls - machine::kFreeKeyPolls) * machine::kPollQuantum) << c.what;
    }
  }
  // A key read ends the free polls left from work before it: the screen that follows (a receive
  // screen opened from the menu) polls at the usual cost from its first look.
  machine::BiosPrintChar(0, 'A');
  test_support::PushKey('r');
  EXPECT_EQ(machine::ReadKey(), 'r');
  const uint64_t afterKey = machine::Now();
  for (int poll = 0; poll < 10; ++poll) (void)machine::KeyAvailable();
  EXPECT_EQ(machine::Now() - afterKey, 10 * machine::kPollQuantum);
  machine::DosClose(file);
}

TEST(Video, WritesOutsideVideoMemoryAreDropped) {
  test_support::ResetMachine();
  // Segment 0xBC00 is address 0xBC000, which is 0xB8000 plus 0x4000. The write is dropped, and the
  // read returns 0xFF as from an empty bus.
  machine::VideoPoke(0xBC00, 0, 0xAA);  // just past the colour adapter's 16 KiB
  EXPECT_EQ(machine::VideoPeek(0xBC00, 0), 0xFF);
  machine::VideoPoke(0xB800, 0x3FFF, 0x55);
  // 0xB800:0x3FFF and 0xBBFF:0x000F both come to address 0xBBFFF.
  EXPECT_EQ(machine::VideoPeek(0xBBFF, 0x000F), 0x55);  // same byte, other segment:offset
}

}  // namespace

// AMTOR FEC decoding: the code tables, the warm-up, DX/RX alternation, the fall-back on the
// DX copy, the error score, the phasing correction, the shift codes and resynchronisation.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "decoding/amtor_decoder.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/console.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

constexpr uint8_t Ltrs = 0x5A, Figs = 0x36, Figs33 = 0x33;
constexpr uint8_t PhasingDx = 0x66, PhasingRx = 0x0F;
constexpr uint8_t Invalid = 0x00;  // no marks: never a valid code

std::string Captured() { return test_support::CapturedText(); }

// The code of a letters-case character (letters, space, CR, LF).
uint8_t Code(char letter) {
  for (const AmtorCodeEntry& entry : AmtorCodeTable)
    if (entry.Letters == uint8_t(letter)) return entry.Code;
  ADD_FAILURE() << "no code for " << int(letter);
  return Invalid;
}

std::vector<uint8_t> Codes(const std::string& text) {
  std::vector<uint8_t> codes;
  for (char ch : text) codes.push_back(Code(ch));
  return codes;
}

// A SITOR-B stream: `phasing` idle characters (66h sent as DX, 0Fh as RX), the characters,
// then idle until the last repetition is out. Character k goes out as DX at position 2k and
// as RX five positions later, at 2k + 5. `corrupt` replaces codes by position.
struct FecStream {
  std::vector<uint8_t> codes;
  int phasing = 0;
  int DxPosition(int character) const { return 2 * (phasing + character); }
  int RxPosition(int character) const { return 2 * (phasing + character) + 5; }
};

FecStream Fec(const std::vector<uint8_t>& chars, int phasing) {
  FecStream stream;
  stream.phasing = phasing;
  std::vector<uint8_t> dx, rx;
  for (int i = 0; i < phasing; ++i) dx.push_back(PhasingDx), rx.push_back(PhasingRx);
  for (uint8_t c : chars) dx.push_back(c), rx.push_back(c);
  for (int i = 0; i < 3; ++i) dx.push_back(PhasingDx), rx.push_back(PhasingRx);
  for (size_t p = 0; p < 2 * dx.size(); ++p) {
    if (p % 2 == 0) {
      stream.codes.push_back(dx[p / 2]);
    } else {
      stream.codes.push_back(p < 5 ? PhasingRx : rx[(p - 5) / 2]);
    }
  }
  return stream;
}

class Amtor : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    BackColour = 0;
    BuildAmtorTables();
    test_support::CaptureDecodedText();
    RxMode = 2;
    for (uint8_t& code : SlotCode) code = 0;
    AmtorResync = 1;
    ResyncAmtor();
  }
  static void Feed(const std::vector<uint8_t>& codes) {
    for (uint8_t code : codes) DecodeAmtor(code);
  }
  // Decoding as it stands after a warm-up, at slot 0 with score 0.
  static void AfterWarmup(uint8_t slotDx) {
    WarmupCount = 10;
    ErrorScore = 0;
    SlotIndex = 0;
    for (uint8_t& dx : SlotDx) dx = slotDx;
    AmtorResync = 0;
  }
};

TEST_F(Amtor, TablesHoldTheWhole4Of7SetAndNothingElse) {
  std::map<uint8_t, int> seen;
  for (const AmtorCodeEntry& entry : AmtorCodeTable) ++seen[entry.Code];
  EXPECT_EQ(seen.size(), 35u);
  for (int c = 0; c < 128; ++c) {
    const bool fourMarks = std::popcount(unsigned(c)) == 4;
    EXPECT_EQ(AmtorFigures[c] != '_', fourMarks) << c;
    EXPECT_EQ(AmtorLetters[c] != '_', fourMarks) << c;
  }
  std::string letters;
  for (char ch = 'A'; ch <= 'Z'; ++ch) letters += char(AmtorLetters[Code(ch)]);
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::string figures;
  for (char ch : std::string("QWERTYUIOP")) figures += char(AmtorFigures[Code(ch)]);
  EXPECT_EQ(figures, "1234567890");
  EXPECT_EQ(AmtorFigures[Code('J')], 7);
}

struct StreamCase {
  const char* what;
  std::vector<uint8_t> chars;
  // (character index, true = RX copy / false = DX copy) -> code sent instead
  std::map<std::pair<int, bool>, uint8_t> corrupt;
  std::string expected;
};

TEST_F(Amtor, DecodesAtTheRxPositionWithFallBackOnTheDxCopy) {
  const std::vector<uint8_t> cq = Codes("CQ DE XYZ\r\n");
  const StreamCase cases[] = {
      {"clean", cq, {}, "CQ DE XYZ\r\n"},
      {"RX copy invalid: the DX copy is shown", cq, {{{1, true}, Invalid}}, "CQ DE XYZ\r\n"},
      {"DX copy invalid, RX valid", cq, {{{1, false}, Invalid}}, "CQ DE XYZ\r\n"},
      {"both copies invalid", cq, {{{1, true}, Invalid}, {{1, false}, 0x7F}}, "C_ DE XYZ\r\n"},
      {"a valid wrong RX copy is shown as received", cq, {{{0, true}, Code('K')}},
       "KQ DE XYZ\r\n"},
      {"every fifth RX copy corrupted", cq,
       {{{0, true}, Invalid}, {{5, true}, 0x7F}, {{10, true}, 0x03}}, "CQ DE XYZ\r\n"},
      {"figures and letters shifts",
       {Code('A'), Figs, Code('Q'), Code('W'), Ltrs, Code('B')}, {}, "A12B"},
      {"33h acts as the figures shift, and again in figures changes nothing",
       {Code('A'), Figs33, Code('Q'), Figs33, Code('W')}, {}, "A12"},
      {"letters shift in letters and figures shift in figures change nothing",
       {Ltrs, Code('A'), Figs, Figs, Code('E'), Ltrs, Ltrs, Code('E')}, {}, "A3E"},
      {"the bell of J in figures case is never put out",
       {Figs, Code('J'), Code('T'), Ltrs, Code('J')}, {}, "5J"},
      {"values 0 and 16 are never put out", {0x6A, Code('A'), 0x0F, Code('B')}, {}, "AB"},
  };
  for (const StreamCase& c : cases) {
    SetUp();
    FecStream stream = Fec(c.chars, 10);
    for (const auto& [where, code] : c.corrupt) {
      const int position =
          where.second ? stream.RxPosition(where.first) : stream.DxPosition(where.first);
      stream.codes[size_t(position)] = code;
    }
    Feed(stream.codes);
    EXPECT_EQ(Captured(), c.expected) << c.what;
    EXPECT_EQ(AmtorResync, 0) << c.what;
    EXPECT_EQ(test_support::FrontEnd().beeps, 0) << c.what;
  }
}

TEST_F(Amtor, WarmupTakesTenCodesThenEachCharacterComesAtItsRxPosition) {
  // No phasing: the repetitions of the first three characters fall into the warm-up.
  const FecStream stream = Fec(Codes("ABCDEFGH"), 0);
  std::string shown;
  for (size_t p = 0; p < stream.codes.size(); ++p) {
    DecodeAmtor(stream.codes[p]);
    if (p < 10) {
      ASSERT_EQ(Captured(), "") << p;
    }
    if (p == 11) {  // RX of character 3 at 2 * 3 + 5
      EXPECT_EQ(Captured(), "D");
    }
    if (p == 12) {  // a DX position shows nothing
      EXPECT_EQ(Captured(), "D");
    }
    if (p == 13) {
      EXPECT_EQ(Captured(), "DE");
    }
  }
  EXPECT_EQ(Captured(), "DEFGH");
}

TEST_F(Amtor, PhasingBringsEverySlotInPhaseWithinOneTurn) {
  // Ten warm-up codes and five more (one turn of the slots) of phasing; the message's first
  // DX copy follows at once, at position 16.
  const FecStream stream = Fec(Codes("RYRYRY"), 8);
  for (int p = 0; p < 16; ++p) DecodeAmtor(stream.codes[size_t(p)]);
  EXPECT_EQ(Captured(), "");
  Feed(std::vector<uint8_t>(stream.codes.begin() + 16, stream.codes.end()));
  EXPECT_EQ(Captured(), "RYRYRY");
}

TEST_F(Amtor, PhasingCodeInAnRxPositionMakesItsSlotRxAgain) {
  AfterWarmup(1);  // every slot is next taken as RX
  DecodeAmtor(PhasingDx);
  EXPECT_EQ(SlotDx[0], 1);
  Feed({PhasingRx, PhasingRx, PhasingRx, PhasingRx});
  EXPECT_EQ(Captured(), "");  // value 17 of the phasing code and value 16 are not put out
  DecodeAmtor(Code('A'));  // slot 0 again: RX once more, so the A is shown
  EXPECT_EQ(Captured(), "A");
  EXPECT_EQ(SlotDx[0], 0);
}

TEST_F(Amtor, ErrorScoreAfterWarmup) {
  AfterWarmup(0);
  for (int i = 0; i < 6; ++i) DecodeAmtor(Invalid);
  EXPECT_EQ(ErrorScore, 12);
  EXPECT_EQ(AmtorResync, 0);
  DecodeAmtor(Invalid);
  EXPECT_EQ(ErrorScore, 14);
  EXPECT_EQ(AmtorResync, 1);

  AfterWarmup(0);
  ErrorScore = 2;
  Feed({Code('A'), Code('A'), Code('A')});
  EXPECT_EQ(ErrorScore, 0);  // one off per valid code, never below 0
  DecodeAmtor(Invalid);
  EXPECT_EQ(ErrorScore, 2);
}

struct WarmupErrorCase {
  std::vector<uint8_t> codes;
  uint8_t resync;
  uint16_t score;
};

TEST_F(Amtor, InvalidCodesInTheWarmup) {
  const uint8_t a = Code('A');
  const WarmupErrorCase cases[] = {
      {{Invalid, a, Invalid, a, a, a, a, a, a, a}, 0, 2},
      {{Invalid, a, Invalid, a, a, a, a, a, a, Invalid}, 1, 3},
      {{Invalid, Invalid, Invalid, Invalid, a}, 1, 4},
  };
  for (const WarmupErrorCase& c : cases) {
    SetUp();
    Feed(c.codes);
    EXPECT_EQ(AmtorResync, c.resync);
    EXPECT_EQ(ErrorScore, c.score);
    EXPECT_EQ(WarmupCount, c.codes.size());  // the request waits for the receive loop
    EXPECT_EQ(Captured(), "");
  }
}

TEST_F(Amtor, StatusShowsResyncUntilTheNinthWarmupCode) {
  EXPECT_EQ(test_support::ScreenRow(25).substr(25, 7), GetMessage(69));
  Feed(std::vector<uint8_t>(8, Code('A')));
  EXPECT_EQ(test_support::ScreenRow(25).substr(25, 7), GetMessage(69));
  DecodeAmtor(Code('A'));
  EXPECT_EQ(test_support::ScreenRow(25).substr(25, 7), GetMessage(70));
}

struct ResyncCase {
  int column;
  std::string expected;
};

TEST_F(Amtor, ResyncStartsANewLineOnlyInMidLine) {
  const ResyncCase cases[] = {{5, "\r\n"}, {1, ""}, {80, "\r\n"}};
  for (const ResyncCase& c : cases) {
    SetUp();
    machine::MoveCursor(c.column, 10);
    WarmupCount = 10;
    ErrorScore = 9;
    SlotIndex = 3;
    SlotDx[2] = 1;
    SlotCode[4] = 0x47;
    FiguresShift = 1;
    SamplePhase = 5;
    WriteIndex = 17;
    ReadIndex = 3;
    AmtorResync = 1;
    ResyncAmtor();
    EXPECT_EQ(Captured(), c.expected) << c.column;
    EXPECT_EQ(machine::CursorColumn(), 1);
    EXPECT_EQ(machine::CursorRow(), c.column == 1 ? 10 : 11);
    EXPECT_EQ(WarmupCount, 0);
    EXPECT_EQ(ErrorScore, 0);
    EXPECT_EQ(SlotIndex, 0);
    EXPECT_EQ(SlotDx[2], 0);
    EXPECT_EQ(AmtorResync, 0);
    EXPECT_EQ(SlotCode[4], 0x47);  // left alone
    EXPECT_EQ(FiguresShift, 1);
    EXPECT_EQ(uint8_t(SamplePhase), 0);
    EXPECT_EQ(uint16_t(ReadIndex), uint16_t(WriteIndex));
    WriteIndex = 0;
    ReadIndex = 0;
  }
}

}  // namespace

// AMTOR/SITOR-B FEC decoding. Every character is sent twice as a 4-of-7 code (four marks in
// seven bits, bit 0 received first): a first copy (DX) and, five positions later, its
// repetition (RX), the two streams interleaved. Positions are grouped in five slots; a slot
// holds the DX code of five positions earlier and changes role (DX/RX) every time it returns.
//
// The roles are decided in the warm-up and then followed by alternation, so a slot taken in
// the wrong role would stay wrong (its characters shown five positions early: swapped letter
// pairs), and a boundary found inside the characters can give codes that repeat like DX and RX
// copies and are valid often enough to escape the error score (valid-looking garbage). So:
// - the warm-up takes the idle signal's RX half after its DX half as a repetition, and sets
//   the roles to the alternating pattern most of its comparisons agree with;
// - at its end, before anything is shown, its bits are cut at the six other boundaries too:
//   one that gives more valid codes is taken (the handler keeps its bit clock and moves its
//   boundary there), and while one gives as many the warm-up goes on;
// - while decoding, every RX copy is compared with its DX copy. When two valid copies differ
//   and the slot's own last two codes repeat each other, the slot has its roles the wrong way
//   round and this position is taken as DX; valid copies that keep differing otherwise ask for
//   a resynchronisation. The last thirty codes are cut at the other boundaries as well, and
//   one that gives clearly more valid codes is moved to.
#include "decoding/amtor_decoder.h"

#include "acquisition/async_edge_handler.h"
#include "acquisition/receive_ring.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/console.h"
#include "machine/ports.h"

namespace {

constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;
constexpr uint8_t Bel = 7;
constexpr uint8_t Invalid = '_';
constexpr uint8_t LettersValue = 1;
constexpr uint8_t FiguresValue = 6;
constexpr uint8_t PhasingCode = 0x66;
constexpr uint8_t PhasingRxCode = 0x0F;  // the idle signal's RX half
constexpr uint16_t WarmupLength = 10;
constexpr uint16_t WarmupErrorLimit = 3;
constexpr uint16_t ScoreLimit = 12;
constexpr uint16_t SlotCount = 5;
// RX copies in a row that differ from their valid DX copies before the boundary counts as lost.
constexpr uint16_t DisagreementLimit = 3;
// Codes remembered for the boundary test while decoding, and how many more valid codes another
// cut of them must give.
constexpr int RecentLength = 30;
constexpr int DecodingMargin = 4;
// The AMTOR handler's first locked phase (8 to 14 count the bits since the last stored code).
constexpr int8_t LockedPhase = 8;

// The codes a slot received the last time and the time before, whatever their roles.
uint8_t SlotLastCode[SlotCount];
uint8_t SlotEarlierCode[SlotCount];
uint16_t Disagreements = 0;

bool IsValidCode(uint8_t c) { return AmtorFigures[c] != Invalid; }

// True when `later`, five positions after `earlier`, is its repetition: the same code, or the
// idle signal's RX half (0Fh) after its DX half (the phasing code).
bool Repeats(uint8_t earlier, uint8_t later) {
  return later == earlier || (earlier == PhasingCode && later == PhasingRxCode);
}

void RememberCode(uint8_t c) {
  SlotEarlierCode[SlotIndex] = SlotLastCode[SlotIndex];
  SlotLastCode[SlotIndex] = c;
}

// The codes since the resynchronisation in order of arrival (the bit stream as received, the
// latest RecentLength of them), and the letters/figures case before each was decoded.
uint8_t RecentCodes[RecentLength];
uint8_t RecentCases[RecentLength];
int RecentCount = 0;
// Set when the boundary has been found wrong: the codes still drained before the
// resynchronisation takes effect are cut at that boundary and are dropped.
bool BoundaryLost = false;
// Bits by which the boundary is to move at that resynchronisation.
int BoundaryShift = 0;

// Valid codes among the windows that start `offset` bits into each of the oldest `count` - 1
// remembered codes.
int ValidWindows(int count, int offset) {
  const uint8_t* codes = RecentCodes + (RecentLength - count);
  int valid = 0;
  for (int k = 0; k + 1 < count; ++k) {
    const unsigned bits = unsigned(codes[k]) | unsigned(codes[k + 1]) << 7;
    if (IsValidCode(uint8_t((bits >> offset) & 127))) ++valid;
  }
  return valid;
}

// How the present boundary compares with the six others over the last `count` codes' bits.
struct CutComparison {
  int better = 0;     // bits on to the boundary with the most valid codes, `margin` more than here
  bool tied = false;  // another boundary gives as many valid codes as this one
};
CutComparison CompareCuts(int count, int margin) {
  CutComparison result;
  const int here = ValidWindows(count, 0);
  int bestValid = here + margin - 1;
  for (int offset = 1; offset < 7; ++offset) {
    const int valid = ValidWindows(count, offset);
    if (valid >= here) result.tied = true;
    if (valid > bestValid) {
      result.better = offset;
      bestValid = valid;
    }
  }
  return result;
}

void RememberRecent(uint8_t c) {
  for (int k = 0; k + 1 < RecentLength; ++k) {
    RecentCodes[k] = RecentCodes[k + 1];
    RecentCases[k] = RecentCases[k + 1];
  }
  RecentCodes[RecentLength - 1] = c;
  RecentCases[RecentLength - 1] = FiguresShift;
  if (RecentCount < RecentLength) ++RecentCount;
}

// Asks for a resynchronisation that moves the boundary `bits` on; the codes still waiting are
// dropped.
void MoveBoundary(int bits) {
  BoundaryShift = bits;
  BoundaryLost = true;
  AmtorResync = 1;
}

void AdvanceSlot() { SlotIndex = uint16_t((SlotIndex + 1) % SlotCount); }

}  // namespace

// The whole 4-of-7 set with the CCIR 476 assignments; values below 32 are control values.
const AmtorCodeEntry AmtorCodeTable[35] = {
    {0x47, 'A', '-'},  {0x72, 'B', '?'},  {0x1D, 'C', ':'},  {0x53, 'D', '$'},
    {0x56, 'E', '3'},  {0x1B, 'F', '!'},  {0x35, 'G', '^'},  {0x69, 'H', '#'},
    {0x4D, 'I', '8'},  {0x17, 'J', Bel},  {0x1E, 'K', '('},  {0x65, 'L', ')'},
    {0x39, 'M', '.'},  {0x59, 'N', ','},  {0x71, 'O', '9'},  {0x2D, 'P', '0'},
    {0x2E, 'Q', '1'},  {0x55, 'R', '4'},  {0x4B, 'S', '\''}, {0x74, 'T', '5'},
    {0x4E, 'U', '7'},  {0x3C, 'V', '='},  {0x27, 'W', '2'},  {0x3A, 'X', '/'},
    {0x2B, 'Y', '6'},  {0x63, 'Z', '+'},  {0x78, Cr, Cr},    {0x6C, Lf, Lf},
    {0x5A, LettersValue, LettersValue},   {0x36, FiguresValue, FiguresValue},
    {0x5C, ' ', ' '},  {0x6A, 0, 0},      {0x0F, 16, 16},    {0x66, 17, 17},
    {0x33, FiguresValue, FiguresValue}};

uint8_t AmtorLetters[128];
uint8_t AmtorFigures[128];

uint16_t SlotIndex = 0;
uint8_t SlotDx[5];
uint8_t SlotCode[5];
uint16_t WarmupCount = 0;
uint16_t ErrorScore = 0;

void BuildAmtorTables() {
  for (int i = 0; i < 128; ++i) {
    AmtorLetters[i] = Invalid;
    AmtorFigures[i] = Invalid;
  }
  for (const AmtorCodeEntry& entry : AmtorCodeTable) {
    AmtorFigures[entry.Code] = entry.Figures;
    AmtorLetters[entry.Code] = entry.Letters;
  }
}

void ResetAmtorSlots() {
  SlotIndex = 0;
  for (uint8_t& dx : SlotDx) dx = 0;
}

void ResyncAmtor() {
  DrawFskStatus();
  if (machine::CursorColumn() != 1) {
    OutputChar(Cr);
    OutputChar(Lf);
  }
  WarmupCount = 0;
  AmtorResync = 0;
  ErrorScore = 0;
  Disagreements = 0;
  RecentCount = 0;
  BoundaryLost = false;
  ResetAmtorSlots();
  // The handler hunts for a new character boundary, or, when the codes showed where it lies,
  // keeps its bit clock and stores its next code that many bits later (its locked phases count
  // the bits since the last code; a phase below them tests the window for four marks again).
  machine::DisableInterrupts();
  const int8_t phase = int8_t(SamplePhase);
  SamplePhase = BoundaryShift != 0 && phase >= LockedPhase ? uint8_t(phase - BoundaryShift) : 0;
  machine::EnableInterrupts();
  BoundaryShift = 0;
  ReadIndex = WriteIndex;  // codes framed on the old boundary are dropped
}

namespace {

// The first ten codes after a resynchronisation only find the phase: a code that repeats the
// one five positions earlier is an RX copy, a new one a DX copy.
void WarmUp(uint8_t c) {
  if (WarmupCount >= 5) SlotDx[SlotIndex] = Repeats(SlotCode[SlotIndex], c) ? 0 : 1;
  SlotCode[SlotIndex] = c;
  RememberCode(c);
  AdvanceSlot();
  ++WarmupCount;
  if (!IsValidCode(c)) ++ErrorScore;
  if (ErrorScore == WarmupErrorLimit) AmtorResync = 1;
  if (WarmupCount == WarmupLength - 1) DrawFskStatus();
}

// DX and RX positions alternate: the roles of the warm-up's last five positions (the slots
// from SlotIndex on) are set to the alternating pattern that most of their comparisons agree
// with, so that one comparison misled by a damaged code or a doubled letter does not leave its
// slot in the wrong role.
void FollowAlternation() {
  int dxFirstVotes = 0;
  for (int k = 0; k < SlotCount; ++k) {
    if (SlotDx[(SlotIndex + k) % SlotCount] == (k % 2 == 0 ? 1 : 0)) ++dxFirstVotes;
  }
  const uint8_t first = dxFirstVotes * 2 > SlotCount ? 1 : 0;
  for (int k = 0; k < SlotCount; ++k) SlotDx[(SlotIndex + k) % SlotCount] = uint8_t(k % 2 == 0 ? first : 1 - first);
}

// The end of the warm-up, before anything is shown: another boundary at which its codes'
// bits give more valid codes moves the boundary there. While another gives as many, the warm-up
// goes on (up to RecentLength codes): a text cut a bit off can look valid for a while.
void EndWarmup() {
  FollowAlternation();
  const CutComparison cuts = CompareCuts(RecentCount, 1);
  if (cuts.better != 0) {
    MoveBoundary(cuts.better);
  } else if (cuts.tied && RecentCount < RecentLength) {
    WarmupCount = uint16_t(WarmupLength - 1);
  }
}

// Compares the RX copy `c` with the slot's DX copy. False when the slot's roles are the wrong
// way round: the copies differ and the code five positions back repeated the one before it,
// so that one was the RX copy and `c` is a new DX copy. Copies that keep differing otherwise
// ask for a resynchronisation.
bool CheckRxCopy(uint8_t c) {
  const uint8_t dx = SlotCode[SlotIndex];
  if (!IsValidCode(c) || !IsValidCode(dx)) return true;
  if (Repeats(dx, c)) {
    Disagreements = 0;
    return true;
  }
  if (Repeats(SlotEarlierCode[SlotIndex], SlotLastCode[SlotIndex])) return false;
  if (++Disagreements >= DisagreementLimit) AmtorResync = 1;
  return true;
}

}  // namespace

void DecodeAmtor(uint8_t code) {
  const uint8_t c = code & 127;
  if (BoundaryLost) return;
  RememberRecent(c);
  if (WarmupCount < WarmupLength) {
    WarmUp(c);
    if (WarmupCount == WarmupLength) EndWarmup();
    return;
  }
  if (RecentCount == RecentLength) {
    const CutComparison cuts = CompareCuts(RecentLength, DecodingMargin);
    if (cuts.better != 0) {
      FiguresShift = RecentCases[0];  // the shift codes cut at this boundary were garbage too
      MoveBoundary(cuts.better);
      return;
    }
  }
  SlotDx[SlotIndex] = uint8_t(1 - SlotDx[SlotIndex]);
  if (!IsValidCode(c)) {
    ErrorScore = uint16_t(ErrorScore + 2);
  } else if (ErrorScore > 0) {
    --ErrorScore;
  }
  if (ErrorScore > ScoreLimit) AmtorResync = 1;
  if (SlotDx[SlotIndex] == 0 && !CheckRxCopy(c)) SlotDx[SlotIndex] = 1;
  RememberCode(c);
  if (SlotDx[SlotIndex] == 1) {
    SlotCode[SlotIndex] = c;
    AdvanceSlot();
    return;
  }
  // RX position. The phasing code belongs in DX positions: finding it here means this slot's
  // phase is wrong, so it is taken as RX once more when it next returns.
  if (c == PhasingCode) SlotDx[SlotIndex] = 1;
  const uint8_t* table = FiguresShift == 1 ? AmtorFigures : AmtorLetters;
  uint8_t ch = table[c];
  if (ch == Invalid) ch = table[SlotCode[SlotIndex]];
  AdvanceSlot();
  if (ch < 32) {
    if (FiguresShift == 1 && ch == LettersValue) FiguresShift = 0;
    else if (FiguresShift == 0 && ch == FiguresValue) FiguresShift = 1;
    if (ch != Cr && ch != Lf) return;
  }
  DeliverChar(ch);
}

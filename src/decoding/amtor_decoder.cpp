// AMTOR/SITOR-B FEC decoding. Every character is sent twice as a 4-of-7 code (four marks in
// seven bits, bit 0 received first): a first copy (DX) and, five positions later, its
// repetition (RX), the two streams interleaved. Positions are grouped in five slots; a slot
// holds the DX code of five positions earlier and changes role (DX/RX) every time it returns.
//
// The roles are decided in the warm-up and then followed by alternation, so a slot taken in
// the wrong role would stay wrong (its characters shown five positions early, the text in
// swapped pairs) and a boundary found inside a character could print valid-looking garbage.
// Every RX copy is therefore compared with its DX copy while decoding. When two valid copies
// differ and the slot's own last two codes do repeat each other, the slot has its roles the
// wrong way round: this position is taken as DX. Valid copies that keep differing without
// that explanation mean the boundary is wrong, and a resynchronisation is asked for.
//
// A boundary found inside the characters can also give codes that repeat like DX and RX copies
// and are valid often enough to escape the error score. At the end of the warm-up, before
// anything is shown, its bits are therefore cut at the six other boundaries too: when another
// cut holds more valid codes, the boundary is wrong, the codes still waiting are dropped and a
// resynchronisation is asked for.
#include "decoding/amtor_decoder.h"

#include "acquisition/async_edge_handler.h"
#include "acquisition/receive_ring.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/console.h"

namespace {

constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;
constexpr uint8_t Bel = 7;
constexpr uint8_t Invalid = '_';
constexpr uint8_t LettersValue = 1;
constexpr uint8_t FiguresValue = 6;
constexpr uint8_t PhasingCode = 0x66;
constexpr uint16_t WarmupLength = 10;
constexpr uint16_t WarmupErrorLimit = 3;
constexpr uint16_t ScoreLimit = 12;
constexpr uint8_t PhasingRxCode = 0x0F;
constexpr uint16_t SlotCount = 5;
// RX copies in a row that differ from their valid DX copies before the boundary counts as lost.
constexpr uint16_t DisagreementLimit = 3;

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

// The warm-up's codes in order of arrival: the bit stream as received.
uint8_t WarmupCodes[WarmupLength];
// Set when the warm-up found the boundary wrong: the codes still drained before the
// resynchronisation takes effect are cut at that boundary and are dropped.
bool BoundaryLost = false;

// Valid codes among the windows that start `offset` bits into each warm-up code but the last.
int ValidWindows(int offset) {
  int valid = 0;
  for (int k = 0; k + 1 < WarmupLength; ++k) {
    const unsigned bits = unsigned(WarmupCodes[k]) | unsigned(WarmupCodes[k + 1]) << 7;
    if (IsValidCode(uint8_t((bits >> offset) & 127))) ++valid;
  }
  return valid;
}

// True when the warm-up's bits cut at another boundary give more valid codes.
bool BoundaryIsWrong() {
  const int here = ValidWindows(0);
  for (int offset = 1; offset < 7; ++offset) {
    if (ValidWindows(offset) > here) return true;
  }
  return false;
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
  BoundaryLost = false;
  ResetAmtorSlots();
  SamplePhase = 0;       // the handler hunts for a new character boundary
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
  WarmupCodes[WarmupCount] = c;
  ++WarmupCount;
  if (WarmupCount == WarmupLength && BoundaryIsWrong()) {
    BoundaryLost = true;
    AmtorResync = 1;
  }
  if (!IsValidCode(c)) ++ErrorScore;
  if (ErrorScore == WarmupErrorLimit) AmtorResync = 1;
  if (WarmupCount == WarmupLength - 1) DrawFskStatus();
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
  if (WarmupCount < WarmupLength) {
    WarmUp(c);
    return;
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

// AMTOR/SITOR-B FEC decoding. Every character is sent twice as a 4-of-7 code (four marks in
// seven bits, bit 0 received first): a first copy (DX) and, five positions later, its
// repetition (RX), the two streams interleaved. Positions are grouped in five slots; a slot
// holds the DX code of five positions earlier and changes role (DX/RX) every time it returns.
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
constexpr uint16_t SlotCount = 5;

bool IsValidCode(uint8_t c) { return AmtorFigures[c] != Invalid; }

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
  ResetAmtorSlots();
  SamplePhase = 0;       // the handler hunts for a new character boundary
  ReadIndex = WriteIndex;  // codes framed on the old boundary are dropped
}

namespace {

// The first ten codes after a resynchronisation only find the phase: two equal codes five
// positions apart mark a repetition (RX), different ones a new character (DX).
void WarmUp(uint8_t c) {
  if (WarmupCount >= 5) SlotDx[SlotIndex] = SlotCode[SlotIndex] != c ? 1 : 0;
  SlotCode[SlotIndex] = c;
  AdvanceSlot();
  ++WarmupCount;
  if (!IsValidCode(c)) ++ErrorScore;
  if (ErrorScore == WarmupErrorLimit) AmtorResync = 1;
  if (WarmupCount == WarmupLength - 1) DrawFskStatus();
}

}  // namespace

void DecodeAmtor(uint8_t code) {
  const uint8_t c = code & 127;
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

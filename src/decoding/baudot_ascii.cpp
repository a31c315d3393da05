// Baudot (ITA2) decoding with letters and figures case, and the line-end handling that every
// FSK mode shares. A Baudot code is the five data bits in the order received, first bit as
// weight 1.
#include "decoding/baudot_ascii.h"

#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"

namespace {

constexpr uint8_t Blank = 0;
constexpr uint8_t FiguresCode = 27;
constexpr uint8_t LettersCode = 31;
constexpr uint8_t Lf = 10;
constexpr uint8_t Cr = 13;
constexpr uint8_t CtrlZ = 26;

}  // namespace

// Code 0 holds NUL and the two shift codes a space; none of them is ever looked up.
const uint8_t BaudotLetters[32] = {
    0,   'E', Lf,  'A', ' ', 'S', 'I', 'U', Cr,  'D', 'R', 'J', 'N', 'F', 'C', 'K',
    'T', 'Z', 'L', 'W', 'H', 'Y', 'P', 'Q', 'O', 'B', 'G', ' ', 'M', 'X', 'V', ' '};
// No bell in figures case: codes 5 and 11 both give an apostrophe.
const uint8_t BaudotFigures[32] = {
    0,   '3', Lf,  '-', ' ', '\'', '8', '7', Cr,  '$', '4', '\'', ',', '!', ':', '(',
    '5', '"', ')', '2', '#', '6',  '0', '1', '9', '?', '&', ' ',  '.', '/', ';', ' '};

uint8_t PendingLf = 0;

void DecodeBaudot(uint8_t code) {
  const uint8_t c = code & 31;
  if (c == Blank) return;
  if (c == FiguresCode) {
    FiguresShift = 1;
    return;
  }
  if (c == LettersCode) {
    FiguresShift = 0;
    return;
  }
  DeliverChar(FiguresShift == 1 ? BaudotFigures[c] : BaudotLetters[c]);
}

void DeliverChar(uint8_t ch) {
  if (ch == ' ' && UnshiftOnSpace == 1) FiguresShift = 0;
  if (PendingLf == 1 && ch >= 32) {
    OutputChar(Lf);
    PendingLf = 0;
  }
  if (ch == Cr && CrAddsLf == 1) PendingLf = 1;
  if (ch == Lf) PendingLf = 0;
  if (ch != CtrlZ) OutputChar(ch);
  if (ch == Lf && LfAddsCr == 1) OutputChar(Cr);
}

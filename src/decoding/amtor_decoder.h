// AMTOR/SITOR-B FEC decoding with time diversity.
#pragma once
#include <cstdint>

struct AmtorCodeEntry {
  uint8_t Code;
  uint8_t Letters;
  uint8_t Figures;
};
extern const AmtorCodeEntry AmtorCodeTable[35];
extern uint8_t AmtorLetters[128];
extern uint8_t AmtorFigures[128];

extern uint16_t SlotIndex;
extern uint8_t SlotDx[5];
extern uint8_t SlotCode[5];
extern uint16_t WarmupCount;
extern uint16_t ErrorScore;

void BuildAmtorTables();
void ResyncAmtor();
void DecodeAmtor(uint8_t code);
// The slot index and slot flags to 0, as a receive screen starts.
void ResetAmtorSlots();

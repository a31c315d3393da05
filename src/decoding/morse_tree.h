// The Morse decoding tree, built at start-up from the code table.
#pragma once
#include <cstdint>

extern const uint16_t PatternArray[128];  // indexed 1..127; entry 0 unused

struct MorseNode {
  uint8_t Character = ' ';
  MorseNode* DotChild = nullptr;
  MorseNode* DashChild = nullptr;
};

inline constexpr int MorseNodeStoreSize = 61;
extern MorseNode MorseNodeStore[MorseNodeStoreSize];
extern uint16_t MorseNodeCount;
extern MorseNode* TreeRoot;

void NewMorseNode(MorseNode*& ref);
void InsertPattern(uint8_t ch, int count, uint8_t pattern);
void BuildMorseTree();

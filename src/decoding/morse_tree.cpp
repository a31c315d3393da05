// The Morse code table and the binary tree built from it once at start-up.
//
// Each entry of PatternArray holds the number of elements in its high byte and the elements in
// its low byte from the most significant bit down (1 = dash, 0 = dot). Decoding walks the tree
// from the root, dot to the left child and dash to the right one.
#include "decoding/morse_tree.h"

#include "machine/console.h"

// Indexed by character code. The build reads only 33 to 90 and skips every entry of seven or
// more elements (0700h marks the signs kept out of the tree; the dollar sign carries its own
// seven-element code). The hyphen holds the break sign -...-, and the equals sign has no
// elements at all, so that it lands on the root.
const uint16_t PatternArray[128] = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0-7
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 8-15
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 16-23
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 24-31
    0x0000, 0x0700, 0x0648, 0x0700, 0x0712, 0x0700, 0x0700, 0x0678,  // 32-39 !"#$%&'
    0x0700, 0x0700, 0x0700, 0x0700, 0x06CC, 0x0588, 0x0654, 0x0590,  // 40-47 ()*+,-./
    0x05F8, 0x0578, 0x0538, 0x0518, 0x0508, 0x0500, 0x0580, 0x05C0,  // 48-55 01234567
    0x05E0, 0x05F0, 0x06E0, 0x06A8, 0x0700, 0x0000, 0x0700, 0x0630,  // 56-63 89:;<=>?
    0x0700, 0x0240, 0x0480, 0x04A0, 0x0380, 0x0100, 0x0420, 0x03C0,  // 64-71 @ABCDEFG
    0x0400, 0x0200, 0x0470, 0x03A0, 0x0440, 0x02C0, 0x0280, 0x03E0,  // 72-79 HIJKLMNO
    0x0460, 0x04D0, 0x0340, 0x0300, 0x0180, 0x0320, 0x0410, 0x0360,  // 80-87 PQRSTUVW
    0x0490, 0x04B0, 0x04C0, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 88-95 XYZ[\]^_
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 96-103 `abcdefg
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 104-111 hijklmno
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 112-119 pqrstuvw
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 120-127 xyz{|}~
};

MorseNode MorseNodeStore[MorseNodeStoreSize];
uint16_t MorseNodeCount = 0;
MorseNode* TreeRoot = nullptr;

void NewMorseNode(MorseNode*& ref) {
  ref = &MorseNodeStore[MorseNodeCount];
  ref->Character = ' ';
  ref->DotChild = nullptr;
  ref->DashChild = nullptr;
  // The count climbs on row 2 while the tree is built at start-up.
  machine::MoveCursor(71, 2);
  ++MorseNodeCount;
  machine::WriteNumber(MorseNodeCount, 0);
}

void InsertPattern(uint8_t ch, int count, uint8_t pattern) {
  MorseNode* node = TreeRoot;
  for (int i = 0; i < count; ++i) {
    MorseNode*& child = (pattern & 0x80) ? node->DashChild : node->DotChild;
    if (child == nullptr) NewMorseNode(child);
    node = child;
    pattern = uint8_t(pattern << 1);
  }
  node->Character = ch;
}

void BuildMorseTree() {
  for (int c = 33; c <= 90; ++c) {
    const int count = PatternArray[c] >> 8;
    const uint8_t pattern = uint8_t(PatternArray[c] & 0xFF);
    if (count < 7) InsertPattern(uint8_t(c), count, pattern);
  }
  // CR on ..-- , which the table leaves free.
  InsertPattern(13, 4, 0x30);
}

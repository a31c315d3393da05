// The capture buffer: blocks taken at start-up, appends across block ends, the full buffer
// with one and with two blocks, clearing, and the dirty flag.
#include <gtest/gtest.h>

#include <string>

#include "capture/capture_buffer.h"
#include "machine/dos.h"
#include "support/test_machine.h"

namespace {

// The kept text, read as the save and view commands read it.
std::string KeptText() {
  std::string text;
  int block = 0, pos = 0;
  while (block != CaptureBlock || pos != CapturePos) {
    text += char(CaptureBlockTable[block][pos]);
    if (++pos == CaptureBlockSize) {
      ++block;
      pos = 0;
    }
  }
  return text;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    AllocateCaptureBlocks();
    CaptureDirty = 0;
  }
  // Appends `count` characters cycling through the letters.
  static void AppendLetters(long count) {
    for (long i = 0; i < count; ++i) CaptureAppend(uint8_t('a' + i % 26));
  }
};

struct ArenaCase {
  size_t arenaBytes;
  int16_t blocks;
};

TEST_F(Capture, BlocksAreTakenWhileMoreThan64000BytesAreFree) {
  const ArenaCase cases[] = {
      {64000, 0},
      {64016, 1},               // 64016 > 64000: one block, then 31504 are left
      {64000 + 32512, 1},       // after one block exactly 64000 are left: no second
      {64016 + 32512, 2},
      {2 * 1024 * 1024, 33},    // the table holds 33 blocks at most
      {16 * 1024 * 1024, 33},
  };
  for (const ArenaCase& c : cases) {
    machine::ResetMemoryArena(c.arenaBytes);
    CapturePos = 7;
    CaptureBlock = 3;
    AllocateCaptureBlocks();
    EXPECT_EQ(CaptureBlockCount, c.blocks) << c.arenaBytes;
    EXPECT_EQ(CaptureCapacity(), long(c.blocks) * 32512) << c.arenaBytes;
    EXPECT_EQ(CaptureUsedBytes(), 0) << c.arenaBytes;
    for (int i = 1; i < CaptureBlockCount; ++i)
      EXPECT_GE(CaptureBlockTable[i] - CaptureBlockTable[i - 1], CaptureBlockSize);
  }
  machine::ResetMemoryArena(2 * 1024 * 1024);
  AllocateCaptureBlocks();
  EXPECT_EQ(CaptureCapacity(), 1072896);
}

TEST_F(Capture, AppendCrossesIntoTheNextBlock) {
  AppendLetters(CaptureBlockSize - 1);
  EXPECT_EQ(CaptureBlock, 0);
  EXPECT_EQ(CapturePos, CaptureBlockSize - 1);
  CaptureAppend('!');
  EXPECT_EQ(CaptureBlockTable[0][CaptureBlockSize - 1], '!');
  EXPECT_EQ(CaptureBlock, 1);
  EXPECT_EQ(CapturePos, 0);
  EXPECT_EQ(CaptureUsedBytes(), 32512);
  CaptureAppend('?');
  EXPECT_EQ(CaptureBlockTable[1][0], '?');
  const std::string kept = KeptText();
  ASSERT_EQ(kept.size(), 32513u);
  EXPECT_EQ(kept.substr(0, 3), "abc");
  EXPECT_EQ(kept.substr(32510), "k!?");  // 32510 % 26 = 10
  EXPECT_EQ(CaptureFull, 0);
}

struct FullCase {
  int16_t blocks;
  long kept;
};

TEST_F(Capture, FullBufferKeepsItsLastByteAsTheWritePosition) {
  const FullCase cases[] = {{1, 32511}, {2, 65023}};
  for (const FullCase& c : cases) {
    SetUp();
    CaptureBlockCount = c.blocks;
    AppendLetters(c.kept);
    EXPECT_EQ(CaptureUsedBytes(), c.kept);
    EXPECT_EQ(CaptureFull, 0) << "room for one more byte, which is the write position";
    const std::string before = KeptText();
    CaptureAppend('X');  // lands on the last byte, the position stays
    CaptureAppendBounded('Y');
    CaptureAppend('Z');
    EXPECT_EQ(CaptureUsedBytes(), c.kept);
    EXPECT_EQ(CaptureBlock, c.blocks - 1);
    EXPECT_EQ(CapturePos, CaptureBlockSize - 1);
    EXPECT_EQ(CaptureBlockTable[c.blocks - 1][CaptureBlockSize - 1], 'Z');
    EXPECT_EQ(KeptText(), before);
    EXPECT_EQ(CaptureFull, 1);
  }
}

TEST_F(Capture, NoBlocksMeansNoRoomAtAll) {
  machine::ResetMemoryArena(1000);
  AllocateCaptureBlocks();
  ASSERT_EQ(CaptureBlockCount, 0);
  CaptureAppend('a');
  CaptureAppendBounded('b');
  EXPECT_EQ(CaptureUsedBytes(), 0);
  EXPECT_EQ(CaptureFull, 1);
}

TEST_F(Capture, ClearEmptiesCleansAndLeavesTheOldBytes) {
  AppendLetters(40000);
  EXPECT_EQ(CaptureDirty, 1);
  ClearCapture();
  EXPECT_EQ(CaptureUsedBytes(), 0);
  EXPECT_EQ(CaptureDirty, 0);
  EXPECT_EQ(KeptText(), "");
  EXPECT_EQ(CaptureBlockTable[0][0], 'a');  // left-overs, never read
  CaptureBlockCount = 1;
  AppendLetters(CaptureBlockSize + 5);
  EXPECT_EQ(CaptureFull, 1);
  ClearCapture();
  EXPECT_EQ(CaptureFull, 0);  // a cleared buffer has room again
}

TEST_F(Capture, OnlyTheSinkAppendMakesTheBufferDirty) {
  CaptureAppendBounded('a');
  CaptureAppendBounded('\r');
  EXPECT_EQ(CaptureDirty, 0);
  EXPECT_EQ(KeptText(), "a\r");
  CaptureAppend('b');
  EXPECT_EQ(CaptureDirty, 1);
}

}  // namespace

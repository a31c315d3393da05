// The capture buffer: blocks of 32512 bytes taken once at start-up and filled from the front.
// The kept text runs from offset 0 of block 0 up to (not including) the write position.
#include "capture/capture_buffer.h"

#include "machine/dos.h"

uint8_t* CaptureBlockTable[CaptureBlockTableSize];
int16_t CaptureBlockCount = 0;
int16_t CaptureBlock = 0;
int16_t CapturePos = 0;
uint8_t CaptureDirty = 0;
uint8_t CaptureFull = 0;

namespace {

// Blocks are taken only while this much memory is left in one piece, so that the rest of the
// program keeps some room.
constexpr size_t KeepFreeBytes = 64000;

// Stores ch at the write position and moves it on; on the last byte of the last block the
// position stays, that character is lost and the buffer counts as full from then on.
void StoreAtWritePosition(uint8_t ch) {
  if (CaptureBlockCount <= 0) {  // no block could be taken: there is no room at all
    CaptureFull = 1;
    return;
  }
  const bool onLastByte =
      CaptureBlock == CaptureBlockCount - 1 && CapturePos == CaptureBlockSize - 1;
  if (onLastByte && CaptureFull == 0) {
    // The store below is not kept: the write position itself is never part of the text.
    CaptureFull = 1;
  }
  CaptureBlockTable[CaptureBlock][CapturePos] = ch;
  if (onLastByte) return;
  ++CapturePos;
  if (CapturePos == CaptureBlockSize) {
    ++CaptureBlock;
    CapturePos = 0;
  }
}

}  // namespace

void AllocateCaptureBlocks() {
  CaptureBlockCount = 0;
  while (machine::DosLargestFreeBlock() > KeepFreeBytes &&
         CaptureBlockCount < CaptureBlockTableSize) {
    void* block = machine::DosAllocate(CaptureBlockSize);
    if (block == nullptr) break;
    CaptureBlockTable[CaptureBlockCount] = static_cast<uint8_t*>(block);
    ++CaptureBlockCount;
  }
  CaptureBlock = 0;
  CapturePos = 0;
  CaptureFull = 0;
}

void CaptureAppend(uint8_t ch) {
  CaptureDirty = 1;
  StoreAtWritePosition(ch);
}

void CaptureAppendBounded(uint8_t ch) { StoreAtWritePosition(ch); }

void ClearCapture() {
  CaptureBlock = 0;
  CapturePos = 0;
  CaptureDirty = 0;
  CaptureFull = 0;
}

long CaptureUsedBytes() { return long(CaptureBlock) * CaptureBlockSize + CapturePos; }

long CaptureCapacity() { return long(CaptureBlockCount) * CaptureBlockSize; }

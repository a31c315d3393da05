// The capture buffer: received or loaded text in fixed blocks taken at start-up.
#pragma once
#include <cstdint>

inline constexpr int CaptureBlockSize = 32512;
inline constexpr int CaptureBlockTableSize = 33;
extern uint8_t* CaptureBlockTable[CaptureBlockTableSize];
extern int16_t CaptureBlockCount;
extern int16_t CaptureBlock;
extern int16_t CapturePos;
extern uint8_t CaptureDirty;
// Set once the buffer has run full, so that the operator is told once.
extern uint8_t CaptureFull;

void AllocateCaptureBlocks();
void CaptureAppend(uint8_t ch);
void CaptureAppendBounded(uint8_t ch);
void ClearCapture();
// CaptureBlock x 32512 + CapturePos, without 16-bit overflow.
long CaptureUsedBytes();
long CaptureCapacity();

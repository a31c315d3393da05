// RxRing: one producer (the installed edge handler) and one consumer (the foreground), no
// locks. Each side moves only its own index, with one 16-bit store; the handler stores the
// byte before it moves WriteIndex. There is no full state: a writer that laps the reader
// overwrites the oldest codes, and exactly 8192 unread codes read as an empty ring.
#include "acquisition/receive_ring.h"

#include "acquisition/port_timing.h"

uint8_t RxRing[RxRingSize];
volatile uint16_t WriteIndex = 0;
volatile uint16_t ReadIndex = 0;

uint8_t RingRead() {
  // Waits without a time limit; each look lets machine time (and so the edges) move on.
  while (!RingHasData()) (void)ReadTimer();
  const uint16_t index = ReadIndex;
  const uint8_t code = uint8_t(RxRing[index] & uint8_t(CharMask & 0xFF));
  ReadIndex = uint16_t((index + 1) & (RxRingSize - 1));
  return code;
}

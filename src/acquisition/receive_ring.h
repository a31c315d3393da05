// The receive ring between the edge handlers (producer) and the foreground (consumer).
#pragma once
#include <cstdint>

inline constexpr uint16_t RxRingSize = 8192;
extern uint8_t RxRing[RxRingSize];
extern volatile uint16_t WriteIndex;
extern volatile uint16_t ReadIndex;

// Inline: the receive loops ask on every pass.
inline bool RingHasData() { return WriteIndex != ReadIndex; }
uint8_t RingRead();

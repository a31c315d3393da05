// Serial port, interrupt line, receive parameters and the timing derived from them.
#pragma once
#include <cstdint>

#include "machine/ports.h"

struct UartPortRecord {
  uint16_t IER = 0;
  uint16_t LCR = 0;
  uint16_t MCR = 0;
  uint16_t MSR = 0;
};
extern UartPortRecord UartPorts;

extern uint16_t IrqLine;
extern uint8_t IrqMaskBit;
extern uint8_t HandlerInstalled;
extern machine::InterruptHandler SavedVector;
// 1 once SetupPort has run for a usable port; arming is refused without it.
extern uint8_t PortReady;

// Receive parameters.
// The values of RxMode; the numbers are the ones the settings and the screens have always used.
enum RxModes : uint8_t {
  RxModeBaudot = 0,
  RxModeAscii = 1,
  RxModeAmtor = 2,
  RxModeToneScope = 3,  // the CW tone scope running on the FSK handler
};
extern uint8_t RxMode;  // one of RxModes
extern int16_t BaudRate;     // 45 stands for 45.45 baud, 57 for 56.92 baud
extern uint16_t DataBits;
extern uint16_t CharMask;
extern uint16_t ParityMode;
extern uint16_t ExtraBit;
extern uint8_t InvertTones;
extern uint16_t SampleInterval;
extern uint16_t BitsPerChar;

void SetupPort(uint16_t base, uint16_t irq);
void ArmFskHandler();
void DisarmFskHandler();
void ArmToneHandler();
void DisarmToneHandler();
void DeriveRxTiming();
void StartFskReceive();
void StopFskReceive();
uint16_t ReadTimer();

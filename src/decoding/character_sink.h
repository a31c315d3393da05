// The character sink: every received character to screen, printer and capture buffer.
#pragma once
#include <cstdint>

extern uint8_t PrinterEcho;
extern uint8_t CaptureOn;

// Which receive screen is running, so that a printer time-out redraws the right status line.
enum class ReceiveScreen : uint8_t { None, Fsk, Cw };
extern ReceiveScreen ActiveReceiveScreen;

void OutputChar(uint8_t ch);
void ScrollTextArea(int left, int top, int right, int bottom);

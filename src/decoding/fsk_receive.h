// The FSK receive screen (Baudot, ASCII, AMTOR).
#pragma once
#include <cstdint>

extern uint8_t FiguresShift;
extern uint8_t UnshiftOnSpace;
extern uint8_t CrAddsLf;
extern uint8_t LfAddsCr;
extern uint8_t AmtorResync;
extern uint8_t ExitRequest;

void RunFskReceive();
void SetUpFskScreen();
void DrawFskStatus();
void HandleFskKey();

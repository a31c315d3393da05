#pragma once
#include <cstdint>
// The CW tuning scope, and the same display run on the asynchronous FSK handler.
void ToneScope(uint8_t arm);
void ToneScopeFsk();

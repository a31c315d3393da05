#pragma once
// Measures centre, shift and speed of an FSK signal and picks the receive mode.
void SignalAnalysis();

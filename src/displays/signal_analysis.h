#pragma once
#include <cstdint>
// Measures centre, shift and speed of an FSK signal and picks the receive mode.
void SignalAnalysis();
// True while the analysis runs (the host's receiver filter then passes the whole audio band, so
// that what is measured is the signal as it comes in).
extern bool SignalAnalysisRunning;

// The pure steps of the analysis, so that each can be checked on given readings.

// How many runs of the line level lasted 1 to 80 samples (1 ms each); index 0 is never counted.
inline constexpr int MaxRunLength = 80;
extern uint16_t RunHistogram[MaxRunLength + 1];

// Half-period in counts -> tone in Hz: round((TimerClock / 4) / period). The period must not be 0.
long PeriodToHertz(double period);
// Sum of the readings as signed 16-bit values.
double ReadingSum(const uint16_t* readings, int count);
// Mean absolute difference of the readings from `mean`.
double MeanDeviationOf(const uint16_t* readings, int count, double mean);
// Sum of (centre - reading) over the readings below `centre` (signed), divided by `count`;
// false when no reading lies below it.
bool LowSideSumOf(const uint16_t* readings, int count, int16_t centre, double& lowSideSum);
double CorrectedPeriodOf(double meanPeriod, double meanDeviation, double lowSideSum);
// The shift in Hz, 2 x round(K / (mean - deviation) - K / mean); false when the value does not
// fit a 16-bit integer. The caller has made sure that mean and deviation differ.
bool ShiftHertz(double meanPeriod, double meanDeviation, long& shift);

// The run-length counter, fed one line-level sample at a time.
struct RunLengthState {
  uint16_t Run = 0;
  uint16_t Events = 0;
  uint8_t Last = 0;
  uint8_t Counting = 0;
};
void StartRunLengths(RunLengthState& state, uint8_t level);  // also clears RunHistogram
// One sample: the run grows by one; a transition ends it (counted when it started at a
// transition and lasted at most 80 samples), an over-long run is dropped.
void CountRunSample(RunLengthState& state, uint8_t level);
inline bool RunLengthsDone(const RunLengthState& state) { return state.Events > 100; }

// The speed of the first peak of RunHistogram in baud; false when the peak region is empty.
bool MeasuredSpeedOf(const uint16_t histogram[MaxRunLength + 1], double& speed);
// Sets BaudRate, RxMode, DataBits, CharMask and ExtraBit for the candidate nearest to `speed`
// (ties to the slower one).
void ChooseReceiveMode(double speed);
// Draws RunHistogram as columns of stars on rows 5 to 22.
void DrawRunHistogram();

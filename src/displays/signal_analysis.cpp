// The signal analysis. On the asynchronous FSK handler it measures, from the audio alone, the
// centre frequency (mean half-period), the shift (mean deviation from that mean), a corrected
// centre (the low side weighed against the mean deviation), then samples the line level on a
// 1 ms grid timed by the edges, builds a histogram of run lengths and takes the first peak as
// the bit length. The nearest standard speed picks the mode. Results are run-time values only.
#include "displays/signal_analysis.h"

#include <cmath>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "capture/save_buffer.h"
#include "catalogue/message_catalogue.h"
#include "machine/console.h"
#include "settings/real48.h"
#include "settings/station_settings.h"

uint16_t RunHistogram[MaxRunLength + 1];
bool SignalAnalysisRunning = false;

namespace {

constexpr int kCentreReadings = 2000, kSideReadings = 1000;
constexpr uint16_t kFirstSampleOffset = 1195;  // about half a millisecond after the latest edge

double HalfPeriodConstant() { return TimerClockValue() / 4; }

// n readings of FilteredPeriod, 1 ms apart.
void ReadFilteredPeriods(uint16_t* readings, int count) {
  for (int i = 0; i < count; ++i) {
    readings[i] = FilteredPeriod;
    machine::DelayMilliseconds(1);
  }
}

// Ends the tool after a failed step: beep, the message, the press-a-key text, one key.
void FailAnalysis(int message, bool endLineAfterPrompt) {
  machine::WriteLine("");
  machine::WriteChar(7);
  machine::WriteText(GetMessage(message));
  machine::WriteText(GetMessage(83));
  if (endLineAfterPrompt) machine::WriteLine("");
  // One key press. An extended key arrives as 0 and its scan code; both are taken, so that the
  // scan code is not left behind to be read by the menu as a command letter.
  if (machine::ReadKey() == 0) (void)machine::ReadKey();
  DisarmFskHandler();
}

// Waits until the sample is due, timed by the count of the latest edge. Without edges EdgeTime
// stands still; the wait then gives up after a second of timer counts (false).
bool WaitForSample(uint16_t due) {
  const uint32_t limit = uint32_t(TimerClockValue() / 2);  // one second of counts
  uint32_t waited = 0;
  uint16_t before = ReadTimer();
  while (int16_t(uint16_t(due - EdgeTime)) < 0) {
    const uint16_t now = ReadTimer();
    waited += uint16_t(before - now);
    before = now;
    if (waited > limit) return false;
  }
  return true;
}

}  // namespace

long PeriodToHertz(double period) { return RoundHalfAway(HalfPeriodConstant() / period); }

double ReadingSum(const uint16_t* readings, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += int16_t(readings[i]);
  return sum;
}

double MeanDeviationOf(const uint16_t* readings, int count, double mean) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += std::fabs(int16_t(readings[i]) - mean);
  return count > 0 ? sum / count : 0;
}

bool LowSideSumOf(const uint16_t* readings, int count, int16_t centre, double& lowSideSum) {
  double sum = 0;
  int below = 0;
  for (int i = 0; i < count; ++i) {
    const int16_t reading = int16_t(readings[i]);
    if (reading < centre) {
      sum += centre - reading;
      ++below;
    }
  }
  if (below == 0 || count == 0) return false;
  lowSideSum = sum / count;  // over all readings, not only those counted
  return true;
}

double CorrectedPeriodOf(double meanPeriod, double meanDeviation, double lowSideSum) {
  return meanPeriod + (lowSideSum - meanDeviation) / 2;
}

bool ShiftHertz(double meanPeriod, double meanDeviation, long& shift) {
  const double k = HalfPeriodConstant();
  const double half = k / (meanPeriod - meanDeviation) - k / meanPeriod;
  // Rounded before it is doubled, so the shift is always even.
  if (!std::isfinite(half) || std::fabs(half) > 16383) return false;
  shift = 2 * RoundHalfAway(half);
  return shift >= -32768 && shift <= 32767;
}

void StartRunLengths(RunLengthState& state, uint8_t level) {
  for (uint16_t& count : RunHistogram) count = 0;
  state = RunLengthState{};
  state.Last = level;
}

void CountRunSample(RunLengthState& state, uint8_t level) {
  ++state.Run;
  if ((level & 1) != (state.Last & 1)) {
    if (state.Counting && state.Run <= MaxRunLength) ++RunHistogram[state.Run];
    state.Run = 0;
    ++state.Events;
    state.Counting = 1;
    state.Last = level;
  } else if (state.Run > MaxRunLength) {
    // An over-long run: dropped, and the run after it did not start at a transition.
    state.Run = 0;
    state.Last = level;
    state.Counting = 0;
    ++state.Events;
  }
}

bool MeasuredSpeedOf(const uint16_t histogram[MaxRunLength + 1], double& speed) {
  int i = 5;
  while (histogram[i] < 5 && i < MaxRunLength) ++i;  // start of the first peak
  while (histogram[i] > 2 && i < MaxRunLength) ++i;  // its end
  long weighted = 0, total = 0;
  for (int j = 5; j <= i; ++j) {
    weighted += long(j) * histogram[j];
    total += histogram[j];
  }
  if (total == 0) return false;
  // Samples are 1 ms apart: the mean run length in samples is the bit length in milliseconds.
  speed = 1000 / (double(weighted) / double(total));
  return true;
}

void ChooseReceiveMode(double speed) {
  struct Candidate {
    int16_t baud;
    bool setsMode;
    uint8_t mode;
    uint16_t dataBits, mask;
  };
  static constexpr Candidate kCandidates[] = {
      {50, false, RxModeBaudot, 0, 0},  {57, false, RxModeBaudot, 0, 0},
      {75, false, RxModeBaudot, 0, 0},  {100, true, RxModeAmtor, 7, 127},
      {110, true, RxModeAscii, 7, 127}, {150, true, RxModeAscii, 7, 127},
  };
  BaudRate = 45;
  RxMode = RxModeBaudot;
  DataBits = 5;
  CharMask = 31;
  ExtraBit = 0;
  double best = std::fabs(45 - speed);
  for (const Candidate& c : kCandidates) {
    const double distance = std::fabs(c.baud - speed);
    if (distance < best) {  // strictly nearer: a tie stays with the slower candidate
      BaudRate = c.baud;
      best = distance;
      if (c.setsMode) {
        RxMode = c.mode;
        DataBits = c.dataBits;
        CharMask = c.mask;
      }
    }
  }
}

void DrawRunHistogram() {
  for (int length = 1; length <= 79; ++length) {
    const long count = RunHistogram[length];
    if (count == 0) continue;
    long top = 22 - count;
    if (top < 5) top = 5;
    for (long row = top; row <= 22; ++row) {
      machine::MoveCursor(length, int(row));
      machine::WriteChar('*');
    }
  }
}

void SignalAnalysis() {
  static uint16_t readings[kCentreReadings];
  struct Running {
    Running() { SignalAnalysisRunning = true; }
    ~Running() { SignalAnalysisRunning = false; }
  } running;

  RxMode = RxModeBaudot;
  FilteredPeriod = 0;
  ArmFskHandler();  // in Baudot mode the asynchronous handler
  machine::ClearScreen();
  machine::WriteText(GetMessage(84));

  // Centre: the mean of 2000 half-periods.
  ReadFilteredPeriods(readings, kCentreReadings);
  const double sum = ReadingSum(readings, kCentreReadings);
  if (sum == 0) return FailAnalysis(137, false);
  const double meanPeriod = sum / kCentreReadings;
  machine::WriteText(GetMessage(85));
  machine::WriteNumber(PeriodToHertz(meanPeriod), 5);
  machine::WriteLine("");

  // Shift: the mean distance of the half-periods from that mean.
  machine::WriteText(GetMessage(86));
  ReadFilteredPeriods(readings, kSideReadings);
  const double meanDeviation = MeanDeviationOf(readings, kSideReadings, meanPeriod);
  if (meanDeviation == meanPeriod) return FailAnalysis(139, false);
  machine::WriteText(GetMessage(87));
  long shift = 0;
  if (ShiftHertz(meanPeriod, meanDeviation, shift)) {
    machine::WriteNumber(shift, 5);
  } else {
    machine::WriteText(GetMessage(65));
  }
  machine::WriteLine("");

  // Corrected centre: the low side (the higher tone) weighed against the mean deviation.
  machine::WriteText(GetMessage(88));
  const int16_t centre = int16_t(RoundHalfAway(meanPeriod));
  ReadFilteredPeriods(readings, kSideReadings);
  double lowSideSum = 0;
  if (!LowSideSumOf(readings, kSideReadings, centre, lowSideSum)) return FailAnalysis(89, true);
  const double correctedPeriod = CorrectedPeriodOf(meanPeriod, meanDeviation, lowSideSum);
  const long newCenterPeriod = RoundHalfAway(correctedPeriod);
  // A corrected half-period of zero or less (or beyond 16 bits) has no tone to it.
  if (newCenterPeriod <= 0 || newCenterPeriod > 32767) return FailAnalysis(139, false);
  machine::WriteText(GetMessage(90));
  machine::WriteNumber(PeriodToHertz(correctedPeriod), 5);
  machine::WriteLine("");

  // New centre: the handler slices against it from its next edge.
  machine::WriteText(GetMessage(91));
  CenterPeriod = int16_t(newCenterPeriod);
  CenterFrequency = int16_t(PeriodToHertz(double(CenterPeriod)));

  // Run lengths, one sample per millisecond on the grid of the edges' timer counts.
  const uint16_t step = uint16_t(RoundHalfAway(TimerClockValue() / 2000));
  uint16_t due = uint16_t(EdgeTime - kFirstSampleOffset);
  RunLengthState runs;
  StartRunLengths(runs, LineLevel);
  while (!RunLengthsDone(runs)) {
    if (!WaitForSample(due)) return FailAnalysis(139, false);
    // One step per sample whenever the wait ended: a late sample is followed by quick ones.
    due = uint16_t(due - step);
    CountRunSample(runs, LineLevel);
  }

  // Speed and choice.
  double speed = 0;
  if (!MeasuredSpeedOf(RunHistogram, speed)) return FailAnalysis(139, false);
  ChooseReceiveMode(speed);
  const int modeMessage = RxMode == RxModeBaudot ? 92 : RxMode == RxModeAscii ? 93 : 94;
  machine::WriteText(GetMessage(95));
  machine::WriteText(GetMessage(modeMessage));
  machine::WriteText(" = ");
  machine::WriteReal(speed, 8, 2);

  machine::MoveCursor(1, 23);
  machine::WriteLine(GetMessage(96));
  DrawRunHistogram();
  DisarmFskHandler();
  ErrorPrompt("");
}

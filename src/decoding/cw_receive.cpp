// The CW receive screen: speed measurement from the received marks, the tick-counting decode
// loop that walks the Morse tree, its keys and its status line.
//
// All timing is counted in ticks of 5000 timer counts (SampleTick). A mark of DotDashThreshold
// ticks or more is a dash, a shorter one a dot, one shorter than an eighth of it is noise. A
// silence of more than CharGap ticks ends the character, one of more than WordGap ticks (counted
// from the end of the mark) ends the word.
#include "decoding/cw_receive.h"

#include <string>

#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/text_snapshot.h"
#include "decoding/character_sink.h"
#include "decoding/morse_tree.h"
#include "decoding/status_line.h"
#include "displays/fsk_scope.h"
#include "displays/tone_scope.h"
#include "machine/console.h"
#include "settings/real48.h"
#include "settings/station_settings.h"
#include "shell/clock_header.h"

uint16_t SpeedFactor = 0;
uint16_t ShownWpm = 5;
int16_t CharGap = 0;
uint16_t DotDashThreshold = 0;
uint16_t WordGap = 0;
uint8_t LongWordGap = 0;

namespace {

// Marks of the speed measurement, and the idle waits between key checks, stop at this count.
constexpr int MarkLimit = 3000;
constexpr int IdleKeyInterval = 3000;
constexpr int MeasuredMarks = 7;

// The shortest character gap: never below one tick (the status line divides by it), and long
// enough that the speed shown, SpeedFactor / CharGap rounded, stays within its two columns.
int16_t ShortestCharGap() {
  const int gap = 2 * int(SpeedFactor) / 199 + 1;  // the first gap below 99.5 wpm
  return int16_t(gap < 1 ? 1 : gap);
}

bool KeyWaiting() { return machine::KeyAvailable(); }

// A silent monitor tone, with the flag saying so.
void SilenceMonitorTone() {
  machine::SpeakerOff();
  SidetoneSilent = 1;
}

// Writes one status-line label at `column` of row 25. The last cell of the screen is left alone:
// writing there would move the cursor past row 25 and scroll the whole screen.
// Opens a tuning display over the running receive screen and brings the screen back.
void OpenTuningDisplay(bool cwScope) {
  // The tone would otherwise keep sounding for as long as the display runs.
  SilenceMonitorTone();
  SaveTextScreen();
  if (cwScope) {
    ToneScope(0);
  } else {
    FskScope(0);
  }
  machine::SetTextMode3();
  machine::SetTextColour(15);
  machine::SetBackgroundColour(BackColour);
  RestoreTextScreen();
}

// F2: a shorter character gap, about one word per minute faster.
void SpeedUp() {
  int step;
  if (ShownWpm == 0) {
    // Below the scale: go straight to the longest gap that shows 1.
    step = CharGap - 2 * int(SpeedFactor);
    if (step < 0) step = 0;
  } else {
    step = int(RoundToReal48(double(CharGap) / ShownWpm)) + 1;
  }
  int gap = CharGap - step;
  if (gap < ShortestCharGap()) gap = ShortestCharGap();
  CharGap = int16_t(gap);
}

// F3: a longer character gap, about one word per minute slower. Once the speed shows 0 the
// slowest step is reached and the gap stays.
void SlowDown() {
  if (ShownWpm == 0) return;
  const int step = int(RoundToReal48(double(CharGap) / ShownWpm)) + 1;
  CharGap = int16_t(CharGap + step);
}

// Ticks while ToneOn equals `level`, looking for a key only every 3000 ticks. True when a key
// is waiting at one of those looks.
bool IdleWhile(uint16_t level) {
  int n = 0;
  while (ToneOn == level) {
    SampleTick();
    if (++n == IdleKeyInterval) {
      n = 0;
      if (KeyWaiting()) return true;
    }
  }
  return false;
}

// The marks of the latest completed speed measurement and the silences after them, in ticks.
// They are decoded once the speed is known, so the text they carried is not lost.
int MeasuredMark[MeasuredMarks];
int MeasuredSilence[MeasuredMarks];
int MeasuredCount = 0;
bool MeasurementToDecode = false;
// The character a key interrupted between two of its marks. When the key is F1, the marks of
// the measurement that follows go on with it.
const MorseNode* InterruptedCharacter = nullptr;

// B3: a mark moves `node` to its dot or dash child; a mark shorter than an eighth of the
// threshold is noise and leaves it.
void TakeMark(const MorseNode*& node, int m) {
  if (m >= int(DotDashThreshold >> 3)) {
    node = (m < int(DotDashThreshold)) ? node->DotChild : node->DashChild;
  }
}

// B6: the character ends; `last` remembers it for the word gap.
void EndCharacter(const MorseNode*& node, uint8_t& last) {
  const uint8_t ch = node->Character;
  last = ch;
  if (ch == '-' || ch == 13) {
    OutputChar(13);
    OutputChar(10);
  }
  OutputChar(ch);
  node = TreeRoot;
}

// B8: the word ends.
void EndWord(uint8_t last) {
  if (machine::CursorColumn() > 70) {
    OutputChar(13);
    OutputChar(10);
  } else if (last != 13) {
    OutputChar(' ');
  }
}

// Decodes the measured marks as the loop would have; the silence after the last one is still
// going on, so the returned node is where the live loop carries on.
const MorseNode* DecodeMeasuredMarks(uint8_t& last) {
  const MorseNode* node = InterruptedCharacter != nullptr ? InterruptedCharacter : TreeRoot;
  for (int i = 0; i < MeasuredCount; ++i) {
    TakeMark(node, MeasuredMark[i]);
    if (node == nullptr) {
      // B4: the rest of the broken character is read as a new one, the silence is not counted.
      OutputChar('_');
      node = TreeRoot;
      continue;
    }
    if (i + 1 == MeasuredCount) break;
    const int s = MeasuredSilence[i];
    if (s > CharGap) EndCharacter(node, last);
    if (s > int(WordGap)) EndWord(last);
  }
  return node;
}

// One pass of the decode loop from the idle state until a key has been handled; returns the key.
// Right after a completed speed measurement it decodes the measured marks first (after F1 in
// the middle of a character, as the rest of that character) and goes on with the silence after
// the last of them (B5) instead of waiting for a new tone.
KeyCode DecodeUntilKey() {
  const MorseNode* node = TreeRoot;
  uint8_t last = 0;
  bool inSilence = false;
  if (MeasurementToDecode) {
    MeasurementToDecode = false;
    node = DecodeMeasuredMarks(last);
    inSilence = true;
  }
  InterruptedCharacter = nullptr;
  // A1: a tone already present is waited out; A2: wait for a tone.
  if (!inSilence && (IdleWhile(1) || IdleWhile(0))) return HandleCwKey();

  // A3 (node at the root unless the measured marks left a character open).
  bool checkKey = true;
  for (;;) {
    if (!inSilence) {
      // B1.
      if (checkKey && KeyWaiting()) {
        // The tone of this character's next mark is already on.
        InterruptedCharacter = node;
        return HandleCwKey();
      }
      checkKey = true;

      // B2: the mark, however long. A carrier that does not stop (an FSK or broadcast signal
      // on the tone) would leave the screen deaf to F10: past the idle interval the keys are
      // looked at as in the idle wait.
      int m = 0;
      while (ToneOn == 1) {
        SampleTick();
        ++m;
        if (m % IdleKeyInterval == 0 && KeyWaiting()) return HandleCwKey();
      }

      // B3.
      TakeMark(node, m);

      // B4: the tree has no such sequence. Mark it at once and read the rest as a new
      // character. The wait for the next mark looks at the keys as B10 does: a transmission
      // that ends on a broken character must not leave the screen deaf to F10 until some tone
      // comes.
      if (node == nullptr) {
        OutputChar('_');
        do {
          SampleTick();
          if (ToneOn != 1 && KeyWaiting()) return HandleCwKey();
        } while (ToneOn != 1);
        node = TreeRoot;
        checkKey = false;
        continue;
      }
    }
    inSilence = false;

    // B5, B6: the character gap.
    int s = 0;
    while (ToneOn == 0 && s <= CharGap) {
      SampleTick();
      ++s;
    }
    if (s > CharGap) EndCharacter(node, last);

    // B7, B8: the word gap, counted on from the end of the mark.
    while (ToneOn == 0 && s <= int(WordGap)) {
      ++s;
      SampleTick();
    }
    if (s > int(WordGap)) EndWord(last);

    // B9, B10: the clock, then wait for the next mark with the keys watched at every tick.
    ShowClock();
    while (ToneOn == 0) {
      if (KeyWaiting()) return HandleCwKey();
      SampleTick();
    }
  }
}

// A key ends the measurement before it has a speed: CharGap stays, and so does the threshold of
// an earlier measurement. With none yet (0) every mark would read as a dash and none as noise,
// so the threshold is taken from CharGap as a measurement would set it.
void AbandonMeasurement() {
  (void)ReadKeyCode();
  if (DotDashThreshold == 0) DotDashThreshold = uint16_t(CharGap >> 1);
}

}  // namespace

void RunCwReceive() {
  // SpeedFactor / CharGap is the speed in words per minute. CharGap is 0.85 of the measured
  // dash, a dash is three dots and a dot 1.2 s / wpm (the word PARIS): CharGap * wpm would be
  // 0.85 * 3.6 = 3.06 s in ticks (a tick is TickLength counts of a counter that falls by
  // TimerClock / 2 a second). The tone detector needs a few edges to settle on a new mark, so
  // marks measure 1 to 6 ticks short; 2.835 s, calibrated on the whole receive path at 12 to
  // 30 wpm, shows a signal's own speed within one. 1353 at the standard clock.
  const double ticksPerSecond = RoundToReal48(TimerClockValue() / (2.0 * TickLength));
  SpeedFactor = uint16_t(RoundHalfAway(RoundToReal48(ticksPerSecond * 2.835)));
  PrinterEcho = 0;
  CaptureOn = 0;
  ActiveReceiveScreen = ReceiveScreen::Cw;

  machine::ClearScreen();
  CharGap = 80;
  ShowClock();
  machine::MoveCursor(1, 2);
  SidetoneSilent = 1;
  machine::SetTextColour(15);

  MeasureCwSpeed();
  DrawCwStatus();

  while (DecodeUntilKey() != KeyF10) {
  }

  SilenceMonitorTone();
  ActiveReceiveScreen = ReceiveScreen::None;
}

void MeasureCwSpeed() {
  TickDeadline = ReadTimer();  // the tick grid restarts now
  MeasurementToDecode = false;
  MeasuredCount = 0;
  int longest = 0;
  int m = 0;
  for (int mark = 0; mark < MeasuredMarks; ++mark) {
    if (KeyWaiting()) {
      AbandonMeasurement();
      return;
    }
    // A mark cut at the limit is taken to go on: no wait for a new tone after it, and for
    // decoding the pieces make one mark.
    int silence = 0;
    if (m != MarkLimit) {
      while (ToneOn == 0) {
        SampleTick();
        ++silence;
        if (KeyWaiting()) {
          AbandonMeasurement();
          return;
        }
      }
    }
    m = 0;
    while (ToneOn == 1 && m < MarkLimit) {
      SampleTick();
      ++m;
    }
    if (m > longest) longest = m;
    if (MeasuredCount > 0 && silence == 0) {
      MeasuredMark[MeasuredCount - 1] += m;
    } else {
      if (MeasuredCount > 0) MeasuredSilence[MeasuredCount - 1] = silence;
      MeasuredMark[MeasuredCount++] = m;
    }
  }
  MeasurementToDecode = true;
  // 0.85 of the longest mark (a dash): a character ends after a silence longer than that.
  long gap = RoundHalfAway(RoundToReal48(longest * RoundToReal48(0.85)));
  if (gap < ShortestCharGap()) gap = ShortestCharGap();
  CharGap = int16_t(gap);
  DotDashThreshold = uint16_t(CharGap >> 1);
}

KeyCode HandleCwKey() {
  const KeyCode key = ReadKeyCode();
  switch (key) {
    case KeyF1:
      MeasureCwSpeed();
      DrawCwStatus();
      break;
    case KeyF2:
      SpeedUp();
      DrawCwStatus();
      break;
    case KeyF3:
      SlowDown();
      DrawCwStatus();
      break;
    case KeyF4:
      SidetoneEnabled = uint8_t(SidetoneEnabled ^ 1);
      SilenceMonitorTone();
      DrawCwStatus();
      break;
    case KeyF5:
      LongWordGap = uint8_t(LongWordGap ^ 1);
      DrawCwStatus();
      break;
    case KeyF6:
      PrinterEcho = uint8_t(PrinterEcho ^ 1);
      DrawCwStatus();
      break;
    case KeyF7:
      CaptureOn = uint8_t(CaptureOn ^ 1);
      DrawCwStatus();
      break;
    case KeyF10:
      break;
    case KeyAltF1:
      OpenTuningDisplay(false);
      break;
    case KeyAltF2:
      OpenTuningDisplay(true);
      break;
    default:
      machine::WriteChar(7);
      break;
  }
  return key;
}

void DrawCwStatus() {
  const int16_t gap = CharGap < ShortestCharGap() ? ShortestCharGap() : CharGap;
  ShownWpm = uint16_t(RoundHalfAway(RoundToReal48(double(SpeedFactor) / gap)));

  const int column = machine::CursorColumn();
  const int row = machine::CursorRow();
  BeginStatusLine();
  machine::MoveCursor(2, 25);
  machine::WriteNumber(ShownWpm, 2);
  machine::WriteText(GetMessage(9));
  WriteStatusLabel(10, GetMessage(10));
  WriteStatusLabel(18, GetMessage(11));
  WriteStatusLabel(26, GetMessage(SidetoneEnabled ? 12 : 13));
  if (LongWordGap) {
    WordGap = uint16_t(5 * CharGap);
    WriteStatusLabel(34, GetMessage(14));
  } else {
    WordGap = uint16_t(2 * CharGap);
    WriteStatusLabel(34, GetMessage(15));
  }
  WriteStatusLabel(42, GetMessage(PrinterEcho ? 16 : 17));
  // The capture label says once the buffer has run full, as on the FSK screen.
  WriteStatusLabel(50, GetMessage(CaptureOn ? (CaptureFull ? 35 : 18) : 19));
  WriteStatusLabel(58, "     ");
  WriteStatusLabel(66, "      ");
  WriteStatusLabel(74, GetMessage(20));

  machine::SetBackgroundColour(BackColour);
  machine::SetTextColour(15);
  machine::MoveCursor(column, row);
}

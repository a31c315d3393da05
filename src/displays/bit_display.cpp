// The bit display: the demodulated line level as a logic-analyser trace, sampled every 2 ms,
// 640 samples to a row and 13 rows to a screen, with a stroke at every level change and a
// marker under the row while the handler's character receiver is busy.
#include "displays/bit_display.h"

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "console/key_codes.h"
#include "displays/graphics.h"
#include "machine/console.h"

uint16_t BitRowHighLine(uint16_t row) { return uint16_t(15 * row - 6); }
uint16_t BitRowLowLine(uint16_t row) { return uint16_t(15 * row - 1); }
uint16_t BitRowMarkerLine(uint16_t row) { return uint16_t(15 * row + 1); }

void BitDisplaySample(uint16_t x, uint16_t row, uint8_t level, uint8_t previous, uint8_t busy) {
  if ((level & 1) != (previous & 1)) DrawColumnSegment(x, BitRowLowLine(row), BitRowHighLine(row));
  // The level pixel lands on the new end of the stroke and darkens it again: the stroke shows
  // from the old level up to, not including, the new one.
  if (level & 1) {
    DrawColumnSegment(x, BitRowHighLine(row), BitRowHighLine(row));
  } else {
    DrawColumnSegment(x, BitRowLowLine(row), BitRowLowLine(row));
  }
  if (busy != 0) DrawColumnSegment(x, BitRowMarkerLine(row), BitRowMarkerLine(row));
}

void BitDisplay(uint8_t arm) {
  if (arm != 0) ArmFskHandler();  // asynchronous or AMTOR handler according to RxMode
  do {
    OpenGraphics();
    uint8_t previous = 0;
    for (uint16_t row = 1; row <= BitDisplayRows && !machine::KeyAvailable(); ++row) {
      for (uint16_t x = 0; x < 640; ++x) {
        const uint8_t level = LineLevel;  // the level at the start of the sample period
        machine::DelayMilliseconds(2);
        BitDisplaySample(x, row, level, previous, SamplePhase);  // the marker at its end
        previous = level;
      }
    }
  } while (!machine::KeyAvailable());
  (void)ReadKeyCode();
  if (arm != 0) DisarmFskHandler();
  machine::SetTextMode3();
}

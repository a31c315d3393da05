// Hercules graphics card registers. The 6845 CRT controller's registers are stored and read
// back but do not change the picture; the mode control register switches the display between
// monochrome text and 720x348 graphics.
#include "machine/hercules_registers.h"

#include <array>
#include <cstdint>

#include "machine/video.h"

namespace machine {
namespace {

constexpr uint16_t kCrtcIndex = 0x3B4;    // write: which 6845 register 3B5h reaches
constexpr uint16_t kCrtcData = 0x3B5;     // the selected 6845 register (18 of them)
constexpr uint16_t kModeControl = 0x3B8;  // write, see ModeControlOut
constexpr uint16_t kStatus = 0x3BA;       // read: display status, bit 7 vertical retrace
constexpr uint16_t kConfig = 0x3BF;       // write: bit 0 allows graphics, bit 1 the second page

uint8_t g_config = 0, g_mode = 0, g_crtcIndex = 0;
std::array<uint8_t, 18> g_crtc{};

// Mode control (3B8h): bit 1 graphics (effective only when the configuration switch allows
// it), bit 3 video enabled, bit 5 blink, bit 7 display page 1. Graphics with video on shows
// the graphics page; leaving graphics goes back to text.
void ModeControlOut(uint8_t value) {
  g_mode = value;
  const bool graphics = (value & 0x02) && (g_config & 0x01);
  if (graphics && (value & 0x08)) {
    SetDisplayMode(DisplayMode::HerculesGraphics);
  } else if (!graphics && CurrentDisplayMode() == DisplayMode::HerculesGraphics) {
    SetDisplayMode(DisplayMode::MonoText);
  }
}

uint8_t HerculesIn(uint16_t port) {
  if (port == kCrtcData) return g_crtcIndex < g_crtc.size() ? g_crtc[g_crtcIndex] : kOpenBus;
  if (port == kStatus) return 0x80;  // held at 80h: a card is present, never in retrace
  return kOpenBus;
}

void HerculesOut(uint16_t port, uint8_t value) {
  switch (port) {
    case kConfig: g_config = value; return;
    case kModeControl: ModeControlOut(value); return;
    case kCrtcIndex: g_crtcIndex = value; return;
    case kCrtcData:
      if (g_crtcIndex < g_crtc.size()) g_crtc[g_crtcIndex] = value;
      return;
    default: return;
  }
}

}  // namespace

void AttachHerculesRegisters(PortBus& bus) {
  bus.Claim(kCrtcIndex, kConfig - kCrtcIndex + 1, HerculesIn, HerculesOut);
}

void ResetHerculesRegisters() {
  g_config = g_mode = g_crtcIndex = 0;
  g_crtc = {};
}

}  // namespace machine

// The port bus of the PC model: which chip answers a port, and what an unanswered port gives.
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine/port_bus.h"
#include "machine/ports.h"
#include "support/test_machine.h"

namespace {

// Ports that no chip drives read FFh, whether outside every chip's range or inside a range at
// a register the chip does not read back; writing them changes nothing that is read back.
TEST(PortBus, PortsNobodyDrivesReadFFh) {
  struct Case {
    uint16_t port;
    const char* what;
  };
  const Case cases[] = {
      {0x0000, "DMA controller, not fitted"},
      {0x0020, "8259 command port"},
      {0x0041, "timer channel 1"},
      {0x0042, "timer channel 2 (write only)"},
      {0x0043, "timer control word (write only)"},
      {0x0060, "keyboard controller, not fitted"},
      {0x0378, "LPT1, not fitted"},
      {0x03B4, "Hercules CRTC index (write only)"},
      {0x03B8, "Hercules mode control (write only)"},
      {0x03BF, "Hercules configuration (write only)"},
      {0x03F0, "floppy controller, not fitted"},
      {0xFFFF, "top of the I/O space"},
  };
  for (const Case& c : cases) {
    test_support::ResetMachine();
    EXPECT_EQ(machine::PortIn(c.port), 0xFF) << c.what;
  }
  // A write to an empty port must not reach a neighbour: the mask and the COM1 scratch
  // register around it keep their values.
  test_support::ResetMachine();
  machine::PortOut(0x21, 0x5A);
  machine::PortOut(0x3FF, 0xA5);
  machine::PortOut(0x22, 0x00);
  machine::PortOut(0x3F7, 0x00);
  machine::PortOut(0x400, 0x00);
  EXPECT_EQ(machine::PortIn(0x21), 0x5A);
  EXPECT_EQ(machine::PortIn(0x3FF), 0xA5);
}

// Each UART answers at its own base: writing one card's scratch register leaves the others'.
TEST(PortBus, EachUartAnswersAtItsOwnBase) {
  test_support::ResetMachine();
  for (int com = 0; com < 4; ++com) {
    machine::PortOut(machine::kComBase[com] + 7, uint8_t(0x10 + com));
  }
  for (int com = 0; com < 4; ++com) {
    EXPECT_EQ(machine::PortIn(machine::kComBase[com] + 7), 0x10 + com) << "COM" << com + 1;
    EXPECT_EQ(machine::PortIn(machine::kComBase[com] + 5), 0x60) << "COM" << com + 1;
  }
}

TEST(PortBus, TwoChipsOnOnePortAreRefused) {
  machine::PortBus bus;
  auto reader = [](uint16_t) -> uint8_t { return 0; };
  auto writer = [](uint16_t, uint8_t) {};
  bus.Claim(0x3F8, 8, reader, writer);
  EXPECT_THROW(bus.Claim(0x3FF, 1, reader, writer), std::logic_error);
  EXPECT_THROW(bus.Claim(0x3F0, 9, reader, writer), std::logic_error);
  EXPECT_NO_THROW(bus.Claim(0x3F0, 8, reader, writer));
  EXPECT_EQ(bus.In(0x3EF), machine::kOpenBus);
  // The bus decodes ten address lines: a claim past 3FFh is a wiring mistake too, and a port
  // up there reads open bus.
  EXPECT_THROW(bus.Claim(0x3FE, 4, reader, writer), std::logic_error);
  EXPECT_EQ(bus.In(0x400), machine::kOpenBus);
  EXPECT_EQ(bus.In(0x3F8), 0);
}

}  // namespace

// The I/O bus of the PC model: each chip claims the ports it decodes, and `in`/`out` go to the
// chip that owns the port. A port nobody claims reads FFh and ignores writes, as an empty ISA
// slot does; a chip returns kOpenBus too for the ports of its range it does not drive.
#pragma once
#include <cstdint>
#include <vector>

namespace machine {

inline constexpr uint8_t kOpenBus = 0xFF;

using PortReader = uint8_t (*)(uint16_t port);
using PortWriter = void (*)(uint16_t port, uint8_t value);

class PortBus {
 public:
  // Gives ports first .. first+count-1 to one chip. Two chips on one port is a wiring mistake:
  // throws std::logic_error.
  void Claim(uint16_t first, uint16_t count, PortReader reader, PortWriter writer);

  uint8_t In(uint16_t port) const;
  void Out(uint16_t port, uint8_t value) const;

 private:
  struct Range {
    uint16_t first;
    uint16_t count;
    PortReader reader;
    PortWriter writer;
  };
  const Range* Owner(uint16_t port) const;
  std::vector<Range> ranges_;
};

}  // namespace machine

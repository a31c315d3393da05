// The I/O bus of the PC model: each chip claims the ports it decodes, and `in`/`out` go to the
// chip that owns the port. A port nobody claims reads FFh and ignores writes, as an empty ISA
// slot does; a chip returns kOpenBus too for the ports of its range it does not drive.
#pragma once
#include <array>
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

  // Inline, through a table of the ISA ports (000h-3FFh) to their chip: the edge handlers go
  // through here several times an edge.
  uint8_t In(uint16_t port) const {
    const Range* owner = Owner(port);
    return owner ? owner->reader(port) : kOpenBus;
  }
  void Out(uint16_t port, uint8_t value) const {
    if (const Range* owner = Owner(port)) owner->writer(port, value);
  }

 private:
  struct Range {
    uint16_t first;
    uint16_t count;
    PortReader reader;
    PortWriter writer;
  };
  static constexpr uint16_t kPorts = 0x400;
  static constexpr uint8_t kNoOwner = 0xFF;
  const Range* Owner(uint16_t port) const {
    if (port >= kPorts || owners_[port] == kNoOwner) return nullptr;
    return &ranges_[owners_[port]];
  }
  std::vector<Range> ranges_;
  std::array<uint8_t, kPorts> owners_ = MakeUnowned();  // index into ranges_, or kNoOwner
  static std::array<uint8_t, kPorts> MakeUnowned() {
    std::array<uint8_t, kPorts> owners;
    owners.fill(kNoOwner);
    return owners;
  }
};

}  // namespace machine

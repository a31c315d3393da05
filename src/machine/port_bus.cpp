#include "machine/port_bus.h"

#include <stdexcept>

namespace machine {

void PortBus::Claim(uint16_t first, uint16_t count, PortReader reader, PortWriter writer) {
  const uint32_t end = uint32_t(first) + count;
  for (const Range& range : ranges_) {
    if (first < range.first + range.count && range.first < end) {
      throw std::logic_error("two chips claim the same port");
    }
  }
  ranges_.push_back({first, count, reader, writer});
}

const PortBus::Range* PortBus::Owner(uint16_t port) const {
  for (const Range& range : ranges_) {
    if (port >= range.first && port - range.first < range.count) return &range;
  }
  return nullptr;
}

uint8_t PortBus::In(uint16_t port) const {
  const Range* owner = Owner(port);
  return owner ? owner->reader(port) : kOpenBus;
}

void PortBus::Out(uint16_t port, uint8_t value) const {
  if (const Range* owner = Owner(port)) owner->writer(port, value);
}

}  // namespace machine

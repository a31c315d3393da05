/*
 * Enters a chip's port range in the list and its index in the per-port table, after the checks, so
 * a refused claim changes nothing.
 */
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
  if (end > kPorts) throw std::logic_error("a chip claims a port past 3FFh, which the bus does not decode");
  // FFh marks an unowned port, so indices stop at 254.
  if (ranges_.size() >= kNoOwner) throw std::logic_error("too many chips on the port bus");
  for (uint32_t port = first; port < end; ++port) owners_[port] = uint8_t(ranges_.size());
  ranges_.push_back({first, count, reader, writer});
}

}  // namespace machine

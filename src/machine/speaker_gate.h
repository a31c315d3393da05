// The speaker gate, port 61h (internal to the machine).
#pragma once

#include "machine/port_bus.h"

namespace machine {

void AttachSpeakerGate(PortBus& bus);
void ResetSpeakerGate();

// Tells the host's speaker the tone that the gate and timer channel 2 now make.
void UpdateSpeaker();

}  // namespace machine

// The PC speaker on the default audio output.
#include "host/signal_input.h"

namespace host {

std::unique_ptr<machine::SpeakerSink> OpenSpeaker(const Options&) { return nullptr; }

}  // namespace host

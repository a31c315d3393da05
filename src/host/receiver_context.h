// The receiver front end as the program runs it: its context taken from the system's state.
#pragma once
#include <memory>

#include "receiver/front_end_settings.h"
#include "receiver/receiver_context.h"
#include "receiver/sample_filter.h"

namespace host {

// What the receiver needs to know of the system, as it stands now. The one place that reads
// the system's state for the receiver.
receiver::ReceiverContext CurrentReceiverContext();

// The front end for a stream, fed with CurrentReceiverContext(), or nullptr when it is
// switched off.
std::unique_ptr<receiver::SampleFilter> MakeReceiverFrontEnd(double rate, const receiver::FrontEndSettings& settings);

}  // namespace host

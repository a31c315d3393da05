// The command-line options of the receiver front end.
#pragma once
#include "receiver/front_end_settings.h"

namespace CLI {
class App;
}

namespace host {

// Adds --front-end, --shift, --filter-width, --fsk-centre, --fsk-keyer, --fsk-regenerator, --cw-width,
// --filter-order, --cw-squelch, --cw-keyer, --afc, --polarity and --mark-hold.
void AddFrontEndOptions(CLI::App& app, receiver::FrontEndSettings& settings);

}  // namespace host

// A recording that can be played again: the restart key (Ctrl-R, a key of the PC model that no
// screen of the system uses) starts the input file again from its beginning, at any time, also
// after its end; with --loop the file starts again by itself, a second of silence after its
// end. A pipe or a capture device cannot go back and plays as it comes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/limiter.h"
#include "host/options.h"
#include "machine/host_interfaces.h"

namespace host {

// Ctrl-R as the BIOS would give it: character 18.
inline constexpr uint8_t kRestartKeyCharacter = 18;
// Asks the input to start again from its beginning at the machine time it is next asked.
void RequestInputRestart();
// True when `character` is the restart key; then a restart of the input is asked for, and the
// key goes no further (the program never sees it).
bool TakeRestartKey(uint8_t character);

// `first`, then one second of silence, then the stream that `open` gives, and so on for ever.
std::unique_ptr<SampleStream> LoopingStream(std::unique_ptr<SampleStream> first,
                                            std::function<std::unique_ptr<SampleStream>()> open);

// The signal of `options` from its opened stream `first`, as `signalOf` makes a stream into
// edges (the receiver front end and the limiter). For a file (a sound file, the demo, a plain
// file on standard input) it loops with --loop, and a restart opens the file again and starts
// a new signal at the time of asking; a pipe or a device gives `signalOf(first)` alone.
using SignalOfStream = std::function<std::unique_ptr<machine::EdgeSource>(std::unique_ptr<SampleStream>)>;
std::unique_ptr<machine::EdgeSource> ReplayableSignal(std::unique_ptr<SampleStream> first,
                                                      const Options& options, SignalOfStream signalOf);

// One line for the user when --loop is given for an input that cannot go back; empty otherwise.
std::string ReplayNote(const Options& options);

}  // namespace host

// A recording that can be played again: the restart key (Ctrl-R, a key of the PC model that no
// screen of the system uses) starts the input file again from its beginning, and with --loop
// the file starts again by itself, a second of silence after its end. A pipe or a capture
// device cannot go back and plays as it comes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include <string>

#include "host/limiter.h"
#include "host/options.h"

namespace host {

// Ctrl-R as the BIOS gives it: character 18, the scan code of R.
inline constexpr uint8_t kRestartKeyCharacter = 18;
inline constexpr uint8_t kRestartKeyScanCode = 19;
// Asks the input to start again from its beginning at its next read.
void RequestInputRestart();
// True when `character` is the restart key; then a restart of the input is asked for, and the
// key goes no further (the program never sees it).
bool TakeRestartKey(uint8_t character);

// `first`, and after it the streams that `open` gives: opened again when a restart is asked
// for and, with `loop`, one second of silence after each end. It never ends: after the end
// without `loop` it gives silence, so that a restart still finds it.
std::unique_ptr<SampleStream> MakeReplayableStream(std::unique_ptr<SampleStream> first,
                                                   std::function<std::unique_ptr<SampleStream>()> open,
                                                   bool loop);

// The input stream opened for `options`, made replayable when it is a file (a sound file, the
// demo, or a plain file on standard input); a pipe or a device is left as it is.
std::unique_ptr<SampleStream> ReplayableWhereItCanBe(std::unique_ptr<SampleStream> stream,
                                                     const Options& options);
// One line for the user when --loop is given for an input that cannot go back; empty otherwise.
std::string ReplayNote(const Options& options);

}  // namespace host

// `talvo decode [FILE | - | device[:NAME]] [options]`: the whole system run headless on a
// recording, a pipe or a sound card, its mode found from the signal, the decoded text on
// standard output.
#pragma once

namespace host {

// argv[0] is "decode". Returns the exit status: 0 text was decoded, 1 the input cannot be
// used, 2 a usage error, 4 no signal was found (or no text came of it).
int RunDecodeCommand(int argc, char** argv);

}  // namespace host

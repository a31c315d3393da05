// What the signal sources' files share: the check of a sound file's format and the openers
// that OpenSampleStream and OpenSoundFile hand over to. Internal to the signal sources.
#pragma once
#include <sndfile.h>

#include <memory>
#include <string>

#include "host/limiter.h"

namespace host {

// Why a sound file's format cannot be used; empty when it can. The header's rate sizes the
// receiver filter's spectrum: it is kept to the range of --rate.
std::string UnusableSoundFormat(const SF_INFO& info);

// A sound file that is not a regular file (a FIFO, a character device), read as a live input
// (live_sound_file_stream.cpp). Waits for its header; throws with libsndfile's reason for a bad
// one.
std::unique_ptr<SampleStream> OpenLiveSoundFile(const std::string& path);

// A capture device through PortAudio (capture_device.cpp): the default one when `name` is empty.
// `explicitDefault`: the user asked for a device, so a sound system that does not start is
// reported as such rather than with the hint at the other inputs.
std::unique_ptr<SampleStream> OpenCapture(const std::string& name, bool explicitDefault);

}  // namespace host

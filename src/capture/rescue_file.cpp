#include "capture/rescue_file.h"

#include <cstdio>

#include "capture/capture_buffer.h"
#include "machine/dos.h"

namespace {

bool WriteAll(int handle, const void* data, size_t count) {
  return machine::DosWrite(handle, data, count) == long(count);
}

bool Exists(const std::string& name) {
  const int handle = machine::DosOpenRead(name);
  if (handle < 0) return false;
  machine::DosClose(handle);
  return true;
}

}  // namespace

std::string WriteRescueFile() {
  if (CaptureDirty == 0 || CaptureUsedBytes() == 0) return {};
  std::string name;
  for (int n = 1; n <= 99 && name.empty(); ++n) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "RESCUE%02d.TXT", n);
    if (!Exists(candidate)) name = candidate;
  }
  if (name.empty()) return {};
  const int handle = machine::DosCreate(name);
  if (handle < 0) return {};
  bool ok = true;
  for (int block = 0; ok && block <= CaptureBlock && block < CaptureBlockCount; ++block) {
    const int length = block < CaptureBlock ? CaptureBlockSize : CapturePos;
    ok = WriteAll(handle, CaptureBlockTable[block], size_t(length));
  }
  ok = machine::DosClose(handle) && ok;
  if (!ok) {
    machine::DosDelete(name);  // a part of the text, without a marker, would only mislead
    return {};
  }
  const int marker = machine::DosCreate(RescueMarkerName);
  if (marker >= 0) {
    WriteAll(marker, name.data(), name.size());
    machine::DosClose(marker);
  }
  return name;
}

std::string TakeRescueNotice() {
  const int marker = machine::DosOpenRead(RescueMarkerName);
  if (marker < 0) return {};
  char buffer[16] = {};
  const long got = machine::DosRead(marker, buffer, 12);
  machine::DosClose(marker);
  machine::DosDelete(RescueMarkerName);
  if (got <= 0) return {};
  std::string name(buffer, size_t(got));
  // Only a name this program writes is shown.
  if (name.size() != 12 || name.rfind("RESCUE", 0) != 0) return {};
  return name;
}

#include "capture/rescue_file.h"

#include "capture/capture_buffer.h"
#include "capture/save_buffer.h"
#include "machine/dos.h"

namespace {

bool WriteAll(int handle, const void* data, size_t count) {
  return machine::DosWrite(handle, data, count) == long(count);
}

}  // namespace

std::string WriteRescueFile() {
  if (CaptureDirty == 0 || CaptureUsedBytes() == 0) return {};
  // Each rescue gets a file of its own, even when several programs rescue into one folder.
  std::string name;
  const int handle = machine::DosCreateNumbered("RESCUE", ".TXT", 1, name);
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
  std::string markerTemporary;
  const int marker = CreateFileBeside(RescueMarkerName, markerTemporary);
  if (marker >= 0) {
    FinishFileBeside(marker, WriteAll(marker, name.data(), name.size()), markerTemporary,
                     RescueMarkerName);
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

// Saving and printing the capture buffer, and the one-line error report.
//
// A save never leaves a cut-off file in place of a good one: the text goes into a new file
// beside the target (TALVO$nn.$$$ in the same folder, the first number free, created only
// if no entry holds it, so that programs saving into one folder at once never share one), and
// only a file that was written and closed without an error takes the target's name. Printer devices are written directly.
// Every failure is reported with ErrorPrompt and makes SaveBuffer return false, so that the
// menu keeps the buffer marked as unsaved.
#include "capture/save_buffer.h"


#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/dos_names.h"

namespace {

constexpr int SaveChunkSize = 201;
constexpr int MessageCannotCreate = 1;
constexpr int MessagePressAnyKey = 83;
constexpr int MessageWriteFailed = 109;

// The folder part of a DOS name: everything up to the last "\" or ":".
std::string FolderOf(const std::string& name) {
  const size_t sep = name.find_last_of("\\:");
  return sep == std::string::npos ? std::string() : name.substr(0, sep + 1);
}

// Whether a file of that name could be created as DOS would: the name must end in a file
// name, and an existing entry of that name must be neither a directory nor read-only.
bool TargetCanBeCreated(const std::string& name) {
  const machine::DosPath path = machine::ParseDosPath(name, false);
  if (!path.valid || path.finalName.empty()) return false;
  machine::DosSearchRecord record;
  if (path.exists && machine::DosFindFirst(name, 0x3F, record) &&
      (record.attribute & (machine::kAttrDirectory | machine::kAttrReadOnly)) != 0)
    return false;
  return true;
}

bool WriteAll(int handle, const uint8_t* bytes, int count) {
  return count == 0 || machine::DosWrite(handle, bytes, size_t(count)) == long(count);
}

// Writes the kept text in chunks of 201 characters until its end or until a key is waiting.
// False at the first write that fails; `reachedEnd` tells whether the whole text was walked.
bool WriteCaptureText(int handle, bool& reachedEnd) {
  reachedEnd = false;
  uint8_t chunk[SaveChunkSize];
  int chunkLength = 0;
  int block = 0;
  int offset = 0;
  for (;;) {
    if ((block == CaptureBlock && offset == CapturePos) || block > CaptureBlock ||
        block >= CaptureBlockCount) {  // the end, and never past the blocks taken
      reachedEnd = true;
      break;
    }
    if (machine::KeyAvailable()) break;
    chunk[chunkLength++] = CaptureBlockTable[block][offset];
    if (++offset == CaptureBlockSize) {
      offset = 0;
      ++block;
    }
    if (chunkLength == SaveChunkSize) {
      if (!WriteAll(handle, chunk, chunkLength)) return false;
      chunkLength = 0;
    }
  }
  return WriteAll(handle, chunk, chunkLength);
}

}  // namespace

int CreateFileBeside(const std::string& target, std::string& temporaryName) {
  return machine::DosCreateNumbered(FolderOf(target) + "TALVO$", ".$$$", 0, temporaryName);
}

bool FinishFileBeside(int handle, bool written, const std::string& temporaryName,
                      const std::string& target) {
  written = machine::DosClose(handle) && written;
  if (written) written = machine::DosRename(temporaryName, target);
  if (!written) machine::DosDelete(temporaryName);
  return written;
}

bool SaveBuffer(const std::string& name) {
  if (name.empty()) return false;

  const bool device = machine::DosIsDevice(name);
  std::string writeName = name;
  int handle = -1;
  if (device) {
    handle = machine::DosCreate(name);
  } else if (TargetCanBeCreated(name)) {
    handle = CreateFileBeside(name, writeName);
  }
  if (handle < 0) {
    ErrorPrompt(GetMessage(MessageCannotCreate) + name + ".");
    return false;
  }

  bool reachedEnd = false;
  bool written = WriteCaptureText(handle, reachedEnd);
  if (written && name == "LPT1") {
    const uint8_t formFeed = 12;
    written = WriteAll(handle, &formFeed, 1);
  }
  if (device) {
    written = machine::DosClose(handle) && written;
  } else {
    written = FinishFileBeside(handle, written, writeName, name);
  }

  // The key that stopped the walk, or one typed meanwhile, has done its work.
  if (machine::KeyAvailable()) ReadKeyCode();

  if (!written) {
    ErrorPrompt(GetMessage(MessageWriteFailed) + name + ".");
    return false;
  }
  // A save stopped by a key wrote only part of the text: the buffer is not saved yet.
  return reachedEnd;
}

void ErrorPrompt(const std::string& text) {
  machine::MoveCursor(1, 24);
  machine::ClearToEndOfLine();
  machine::WriteText(text);
  machine::WriteText(GetMessage(MessagePressAnyKey));
  machine::WriteChar(7);
  ReadKeyCode();
  machine::MoveCursor(1, 24);
  machine::ClearToEndOfLine();
}

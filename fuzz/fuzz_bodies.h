// The bodies of the fuzz targets, shared by the libFuzzer programs (fuzz/*_fuzz.cpp) and the
// regression test that replays the inputs they once failed on (tests/fuzz_corpus/<target>/).
// Each body feeds one input to one loader through a temporary DOS directory and returns what
// broke a rule the loader promises ("" when all held); memory errors show up under the
// sanitizers.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "capture/capture_buffer.h"
#include "capture/load_text.h"
#include "catalogue/message_catalogue.h"
#include "host/key_script.h"
#include "host/options.h"
#include "host/signal_input.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace fuzz_bodies {

// The names of the targets, which are also the folders of their kept inputs.
inline constexpr const char* kTargets[] = {"message_catalogue", "station_settings", "load_text",
                                           "key_script", "signal_source"};

// One temporary DOS directory for the whole process, holding the built TALVO.MSG as
// BUILT.MSG for the targets that need the program's texts.
inline const std::string& FuzzDirectory() {
  static const std::string dir = [] {
    const std::string made = test_support::UseTempDosDirectory();
    std::filesystem::copy_file(std::string(TALVO_BINARY_DIR) + "/TALVO.MSG",
                               std::filesystem::path(made) / "BUILT.MSG",
                               std::filesystem::copy_options::overwrite_existing);
    return made;
  }();
  machine::SetDosDirectory(dir);
  return dir;
}

// A write that fails (a full disk) would hand the loader a shorter file than the input and
// blame it for the difference: it stops the run instead, naming the cause.
inline void WriteHostFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzDirectory() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write the input to " + path + " (disk full?)");
}

// A fresh machine with `arenaBytes` of DOS memory (the test machine is set up once; later
// inputs reset only its devices, so that a run costs no large allocation).
inline void FreshMachine(size_t arenaBytes) {
  static const bool once = (test_support::ResetMachine(), true);
  (void)once;
  machine::ResetClock();
  machine::ResetDevices();
  machine::ResetVideo();
  machine::ClearKeyboard();
  machine::ResetMemoryArena(arenaBytes);
  machine::SetPace(machine::Pace::Fast);
  test_support::FrontEnd().keys.clear();
  test_support::Edges().Clear();
  machine::InstallFrontEnd(&test_support::FrontEnd());
  machine::InstallEdgeSource(&test_support::Edges());
  machine::InstallSpeaker(nullptr);
  FuzzDirectory();
}

// TALVO.MSG as the fuzzer wrote it: every message reads inside the text block, and a key's
// position names a character of its message.
inline std::string MessageCatalogue(const uint8_t* data, size_t size) {
  FreshMachine(70000);  // room for the largest text block, 65535 bytes
  WriteHostFile("TALVO.MSG", data, size);
  try {
    LoadMessageCatalogue("TALVO.MSG");
  } catch (const machine::ProgramEnd&) {
    return size < 512 ? "" : "a file holding its whole index ended the program";
  }
  if (size < 512) return "a file shorter than its index was accepted";
  for (int n = -1; n <= 257; ++n) {
    const std::string text = GetMessage(n);
    if ((n < 1 || n > 255) && !text.empty()) return "message " + std::to_string(n) + " exists";
    if (text.size() + 1 > MessageTextLength && !text.empty())
      return "message " + std::to_string(n) + " is longer than the text block";
    bool seen[256] = {};
    for (size_t i = 0; i < text.size(); ++i) {
      if (seen[uint8_t(text[i])]) continue;
      seen[uint8_t(text[i])] = true;
      const int position = KeyPosition(uint8_t(text[i]), n);
      if (position != int(i + 1))  // the first occurrence
        return "key position of message " + std::to_string(n) + " is wrong";
    }
    if (KeyPosition(0, n) != 0 && text.find('\0') == std::string::npos)
      return "a key that is not in message " + std::to_string(n) + " has a position";
  }
  return "";
}

// TALVO.DAT as the fuzzer wrote it: the derived values are always usable, and the record read
// is the file's first 19 bytes (defaults for missing ones).
inline std::string StationSettingsFile(const uint8_t* data, size_t size) {
  FreshMachine(65536);
  WriteHostFile("TALVO.DAT", data, size);
  LoadStationSettings();
  ApplyStationSettings();
  const std::string note = SettingsRepairNote();
  if (note.size() > 80) return "repair note longer than one line";
  if (CenterPeriod < 1) return "centre period " + std::to_string(CenterPeriod);
  if (CenterFrequency <= 0) return "centre frequency " + std::to_string(CenterFrequency);
  if (!(TimerClockValue() > 0)) return "timer clock not positive";
  uint8_t defaults[SettingsRecordSize];
  EncodeStationSettings(StationSettingsRecord{}, defaults);
  uint8_t bytes[SettingsRecordSize];
  EncodeStationSettings(StationSettings, bytes);
  for (int i = 0; i < SettingsRecordSize; ++i) {
    const uint8_t expected = size_t(i) < size ? data[i] : defaults[i];
    if (bytes[i] != expected) return "record byte " + std::to_string(i) + " differs from the file";
  }
  return "";
}

// A text file loaded into a capture buffer of one block. An odd first byte makes the first
// line (up to 80 characters) the typed name instead of FUZZ.TXT, for the DOS name rules.
inline std::string LoadText(const uint8_t* data, size_t size) {
  FreshMachine(100000);
  // The program's texts, for the error prompt of a name that does not open.
  std::filesystem::copy_file(FuzzDirectory() + "/BUILT.MSG", FuzzDirectory() + "/TALVO.MSG",
                             std::filesystem::copy_options::overwrite_existing);
  LoadMessageCatalogue("TALVO.MSG");
  AllocateCaptureBlocks();
  ClearCapture();
  std::string name = "FUZZ.TXT";
  size_t start = 0;
  if (size > 0 && (data[0] & 1)) {
    name.clear();
    start = 1;
    while (start < size && data[start] != '\n' && name.size() < 80) name.push_back(char(data[start++]));
  }
  WriteHostFile("FUZZ.TXT", data + start, size - start);
  test_support::FrontEnd().throwWhenExhausted = true;
  try {
    LoadTextFile(name);
  } catch (const test_support::KeysExhausted&) {
    // The error prompt waits for a key: the name did not open.
  }
  if (CaptureUsedBytes() > CaptureCapacity()) return "kept text beyond the buffer";
  if (CaptureUsedBytes() == CaptureCapacity() && CaptureCapacity() > 0)
    return "the write position left the buffer";
  if (name == "FUZZ.TXT" && CaptureUsedBytes() > long(2 * (size - start)) + 2)
    return "more text kept than the file can give";
  return "";
}

// A key script: parsed, or refused with a message naming its line.
inline std::string KeyScript(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<host::KeyScriptItem> items = host::ParseKeyScript(text);
    for (const host::KeyScriptItem& item : items) {
      if (item.kind == host::KeyScriptItem::Kind::Wait && !(item.seconds >= 0)) return "negative wait";
      if (item.line < 1) return "item without a line";
    }
  } catch (const host::KeyScriptError& e) {
    if (std::string(e.what()).find("line") == std::string::npos) return "error without its line";
  }
  return "";
}

// A signal input: the first byte picks a sound file (0-127) or raw PCM on standard input
// (s16 or f32, at one of four rates); the rest is the file. Edges are pulled to the end; their
// times must increase strictly.
inline std::string SignalSource(const uint8_t* data, size_t size) {
  FreshMachine(65536);
  if (size == 0) return "";
  const uint8_t mode = data[0];
  WriteHostFile("SIGNAL.IN", data + 1, size - 1);
  host::Options options;
  options.inputGiven = true;
  options.input = FuzzDirectory() + "/SIGNAL.IN";
  if (mode >= 128) {
    static const int kRates[] = {1000, 8000, 11025, 48000};
    options.input = "-";
    options.format = (mode & 1) ? "f32" : "s16";
    options.rate = kRates[(mode >> 1) & 3];
    const int fd = open((FuzzDirectory() + "/SIGNAL.IN").c_str(), O_RDONLY);
    if (fd < 0) return "cannot open the raw input";
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  if ((mode & 0x40) != 0) options.frontEnd.mode = "off";
  std::unique_ptr<machine::EdgeSource> source;
  try {
    source = host::OpenSignalSource(options);
  } catch (const std::runtime_error&) {
    return "";  // refused before the screen starts, with a message
  }
  uint64_t last = 0;
  bool any = false;
  for (long edges = 0; edges < 10000000; ++edges) {
    const std::optional<uint64_t> edge = source->NextEdge(UINT64_MAX);
    if (!edge) return "";
    if (any && *edge <= last) return "edge times do not increase";
    last = *edge;
    any = true;
  }
  return "more edges than samples";
}

}  // namespace fuzz_bodies

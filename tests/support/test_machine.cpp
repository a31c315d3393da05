/*
 * Puts the emulated machine into a known state for a test and plays the part of its outside world.
 * One front end and one queue of edges are shared by the whole test program; ResetMachine empties
 * and installs them, so keys and edges are scripted after it. A scripted key waits in the front
 * end until the program looks at the keyboard, and then moves to the machine's own buffer. When
 * queue and buffer are both empty, an exception unwinds the program under test back to
 * RunUntilKeysExhausted. Results are read back from the capture blocks and from video memory.
 */
#include "support/test_machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "machine/video.h"

namespace test_support {
namespace {

TestFrontEnd g_frontEnd;
ScriptedEdges g_edges;
std::string g_tempDir;

void RemoveTempDir() {
  if (!g_tempDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_tempDir, ignored);
    g_tempDir.clear();
  }
}

}  // namespace

// An edge exactly at `limit` is handed out; a later one stays queued for a later call.
std::optional<uint64_t> ScriptedEdges::NextEdge(uint64_t limit) {
  if (times_.empty() || times_.front() > limit) return std::nullopt;
  const uint64_t time = times_.front();
  times_.pop_front();
  return time;
}

void ScriptedEdges::Add(uint64_t time) {
  // NextEdge looks at the front only, so times must rise strictly: after 100, adding 100 or 90
  // stores 101.
  if (!times_.empty() && time <= times_.back()) time = times_.back() + 1;
  times_.push_back(time);
}

// Keys leave in the order they were pushed, so one whose time has not come holds back those behind
// it.
void TestFrontEnd::KeyboardLook() {
  // Hand keys over a few at a time, as a typist would: the BIOS buffer is small.
  while (!keys.empty() && keys.front().time <= machine::Now() && machine::KeyboardBufferCount() < 8) {
    machine::KeyboardPush(keys.front().character, keys.front().scanCode);
    keys.pop_front();
  }
  // A key still waiting for its time keeps the queue non-empty, so the program can go on polling
  // until then.
  if (throwWhenExhausted && keys.empty() && machine::KeyboardBufferCount() == 0) {
    throw KeysExhausted{};
  }
}

void ResetMachine() {
  machine::ResetClock();
  machine::ResetDevices();
  machine::ResetVideo();
  machine::ClearKeyboard();
  machine::ResetMemoryArena(2 * 1024 * 1024);
  machine::SetPace(machine::Pace::Fast);
  g_frontEnd = TestFrontEnd{};
  g_edges.Clear();
  machine::InstallFrontEnd(&g_frontEnd);
  machine::InstallEdgeSource(&g_edges);
  machine::InstallSpeaker(nullptr);
}

TestFrontEnd& FrontEnd() { return g_frontEnd; }
ScriptedEdges& Edges() { return g_edges; }

void PushKey(KeyCode key, double atSeconds) {
  const uint64_t time = machine::SecondsToCounts(atSeconds);
  // For example, 187 becomes character 0 with scan code 187 - 128 = 59.
  if (key >= 128) {
    g_frontEnd.keys.push_back({time, 0, uint8_t(key - 128)});
  } else {
    g_frontEnd.keys.push_back({time, key, 0});
  }
}

void PushText(const std::string& text, double atSeconds) {
  for (char c : text) PushKey(KeyCode(uint8_t(c)), atSeconds);
}

bool RunUntilKeysExhausted(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const KeysExhausted&) {
    return false;
  }
}

std::string UseTempDosDirectory() {
  RemoveTempDir();
  std::string pattern = (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so `pattern` then holds the directory's path.
  if (!mkdtemp(pattern.data())) std::abort();
  g_tempDir = pattern;
  static bool registered = false;
  if (!registered) {
    std::atexit(RemoveTempDir);
    registered = true;
  }
  machine::SetDosDirectory(g_tempDir);
  return g_tempDir;
}

void LoadBuiltCatalogue() {
  std::filesystem::copy_file(std::string(TALVO_BINARY_DIR) + "/TALVO.MSG",
                             std::filesystem::path(machine::DosDirectory()) / "TALVO.MSG",
                             std::filesystem::copy_options::overwrite_existing);
  LoadMessageCatalogue("TALVO.MSG");
}

void CaptureDecodedText() {
  machine::SetTextMode3();
  machine::MoveCursor(1, 2);
  AllocateCaptureBlocks();
  ClearCapture();
  CaptureOn = 1;
  PrinterEcho = 0;
  ActiveReceiveScreen = ReceiveScreen::None;
  FiguresShift = 0;
  UnshiftOnSpace = 0;
  CrAddsLf = 0;
  LfAddsCr = 0;
  PendingLf = 0;
}

std::string CapturedText() {
  std::string text;
  // Blocks before the current one count as full; the current one ends at CapturePos.
  for (int block = 0; block <= CaptureBlock && block < CaptureBlockCount; ++block) {
    const int end = block == CaptureBlock ? CapturePos : CaptureBlockSize;
    text.append(reinterpret_cast<const char*>(CaptureBlockTable[block]), size_t(end));
  }
  return text;
}

std::string ScreenRow(int row) {
  std::string text(80, ' ');
  for (int column = 0; column < 80; ++column)
    text[column] = char(machine::VideoPeek(machine::TextSegment(), uint16_t(((row - 1) * 80 + column) * 2)));
  return text;
}

// The attribute follows its character: column 1 of row 2 is at byte (80 + 0) * 2 + 1 = 161.
uint8_t ScreenAttribute(int column, int row) {
  return machine::VideoPeek(machine::TextSegment(), uint16_t(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

void AddToneEdges(double hertz, double startSeconds, double seconds) {
  const double halfPeriod = 0.5 / hertz;
  for (double t = startSeconds; t < startSeconds + seconds; t += halfPeriod)
    g_edges.Add(machine::SecondsToCounts(t));
}

}  // namespace test_support

// A machine for tests: fast pace, no terminal, keys and edges scripted by the test.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "machine/host_interfaces.h"

namespace test_support {

// Thrown when the program looks for a key and the test has none left to give.
struct KeysExhausted {};

// Edges at scripted machine times (timer counts since the clock was reset).
class ScriptedEdges : public machine::EdgeSource {
 public:
  std::optional<uint64_t> NextEdge(uint64_t limit) override;
  void Add(uint64_t time);
  void Clear() { times_.clear(); }
  size_t Pending() const { return times_.size(); }

 private:
  std::deque<uint64_t> times_;
};

class TestFrontEnd : public machine::FrontEnd {
 public:
  void PollKeys() override {}
  void Refresh(bool) override {}
  void Sleep(double) override {}
  void Beep() override { ++beeps; }
  void KeyboardLook() override;

  struct TimedKey {
    uint64_t time;
    uint8_t character;
    uint8_t scanCode;
  };
  std::deque<TimedKey> keys;
  int beeps = 0;
  // When true, a look at the keyboard with no key left throws KeysExhausted.
  bool throwWhenExhausted = true;
};

// Resets clock, devices, video, keyboard and memory; installs the test front end and edges.
void ResetMachine();
TestFrontEnd& FrontEnd();
ScriptedEdges& Edges();

// Keys by KeyCode (an extended code >= 128 becomes 0 + scan code), given when machine time
// reaches `atSeconds` (0: at once).
void PushKey(KeyCode key, double atSeconds = 0);
void PushText(const std::string& text, double atSeconds = 0);

// Runs `body` until it returns or looks for a key that is not there; true if it returned.
bool RunUntilKeysExhausted(const std::function<void()>& body);

// A fresh empty directory as the DOS current directory; removed by the next call or at exit.
std::string UseTempDosDirectory();
// Copies the built TALVO.MSG into the DOS directory and loads it.
void LoadBuiltCatalogue();

// Received text as a receive screen delivers it, into an empty capture buffer: text screen with
// the cursor at row 2, capture on, printer echo off, no receive screen active, letters case
// and no line-end options.
void CaptureDecodedText();
// The capture buffer's text, from the first block to the write position.
std::string CapturedText();

// The text screen, 1-based rows, as 80 raw bytes; attributes by cell.
std::string ScreenRow(int row);
uint8_t ScreenAttribute(int column, int row);

// A steady tone of `hertz` as edges (one per half period) from `startSeconds` for `seconds`.
void AddToneEdges(double hertz, double startSeconds, double seconds);

}  // namespace test_support

// The narrow interfaces through which the PC model reaches Linux. src/host fills them in.
#pragma once
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace machine {

// Where the screen goes and the keys come from: a terminal or a headless script.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Moves key presses that have arrived into the BIOS keyboard buffer (KeyboardPush).
  virtual void PollKeys() = 0;
  // Shows video memory; throttled by the front end itself unless `force`.
  virtual void Refresh(bool force) = 0;
  // Waits up to `seconds` of wall time, returning early when input arrives.
  virtual void Sleep(double seconds) = 0;
  virtual void Beep() = 0;
  // Called every time the program looks at the keyboard (key available, read key).
  virtual void KeyboardLook() {}

  // Machine time before which KeyboardLook() and PollKeys() have nothing to do, so that the
  // keyboard BIOS need not call them on every poll (0: call them always).
  uint64_t KeysIdleUntil() const { return keysIdleUntil_; }
  // False when Refresh(false) does nothing (no screen to show), so that the clock need not call
  // it every time it moves.
  bool RefreshesAsTimeMoves() const { return refreshesAsTimeMoves_; }

 protected:
  void SetKeysIdleUntil(uint64_t time) { keysIdleUntil_ = time; }
  void SetRefreshesAsTimeMoves(bool refreshes) { refreshesAsTimeMoves_ = refreshes; }

 private:
  uint64_t keysIdleUntil_ = 0;
  bool refreshesAsTimeMoves_ = true;
};

// The signal input after the limiter: level changes with their time stamps in timer counts.
class EdgeSource {
 public:
  virtual ~EdgeSource() = default;
  // Returns the time of the next edge at or before `limit` and consumes it, or nothing when
  // there is none up to `limit`. Edge times increase strictly.
  virtual std::optional<uint64_t> NextEdge(uint64_t limit) = 0;
  // Machine time up to which the source can answer (live input: the newest sample received).
  // UINT64_MAX for sources that are never behind (files, generated signals, silence).
  virtual uint64_t AvailableUntil() { return UINT64_MAX; }
  // Waits up to `seconds` for more live input (only called when AvailableUntil() limits time).
  virtual void WaitForInput(double seconds) { (void)seconds; }
  // A machine time up to which NextEdge() is already known to give nothing more (0: not known),
  // so that the clock need not ask on every poll. May be asked at any time.
  virtual uint64_t QuietUntil() { return 0; }
};

// The PC speaker, driven by timer channel 2 and port 61h.
class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  virtual void SetTone(double hertz, bool on) = 0;  // on = gate and data bits of port 61h
};

// A printer port's host target.
class PrinterTarget {
 public:
  virtual ~PrinterTarget() = default;
  virtual bool Write(uint8_t ch) = 0;  // false: the printer did not take the byte (time-out)
  virtual bool Flush() { return true; }
};

// A stop asked for from outside (a signal): safe to call from a signal handler. The next time
// machine time moves, the program unwinds with ProgramStop, so that main() can rescue unsaved
// text and restore the terminal before it ends.
struct ProgramStop {
  int signal;
};
void RequestProgramStop(int signal);

// What is installed, read inline: machine time asks on every poll. Only the functions below
// write it.
namespace installed {
inline FrontEnd* g_frontEnd = nullptr;
inline EdgeSource* g_edgeSource = nullptr;
inline volatile std::sig_atomic_t g_stopSignal = 0;
}  // namespace installed

inline int PendingStopSignal() { return installed::g_stopSignal; }  // 0 when none

void InstallFrontEnd(FrontEnd* frontEnd);  // not owned; nullptr: no screen, no keys
inline FrontEnd* CurrentFrontEnd() { return installed::g_frontEnd; }
void InstallEdgeSource(EdgeSource* source);  // not owned; nullptr: no edges
inline EdgeSource* CurrentEdgeSource() { return installed::g_edgeSource; }
void InstallSpeaker(SpeakerSink* speaker);   // not owned; nullptr: silent
SpeakerSink* CurrentSpeaker();
void InstallPrinter(int port, PrinterTarget* target);  // port 0..2; not owned
PrinterTarget* CurrentPrinter(int port);

}  // namespace machine

// Where the decode command's text goes: every received character, as the receive screen shows
// it, through the echo's printer port (TextEcho) to each sink in turn: standard output as
// UTF-8 lines, or the NAVTEX message filer in front of it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/host_interfaces.h"

namespace host {

class NavtexMessages;

class DecodedTextSink {
 public:
  virtual ~DecodedTextSink() = default;
  // One received character in the PC's character set; a line end comes as '\n' alone (the
  // system's CR is dropped), other control characters do not come.
  virtual void Put(uint8_t character) = 0;
  // The signal is gone (lost, or followed into another mode): whatever was being received has
  // ended with it.
  virtual void SignalLost() {}
  // The reception has ended (the input is over, or the program was stopped).
  virtual void Finish() {}
};

// UTF-8 text (the PC's characters mapped as on the screen), each line written and flushed as
// soon as it ends.
class Utf8LineWriter : public DecodedTextSink {
 public:
  explicit Utf8LineWriter(std::FILE* out) : out_(out) {}
  void Put(uint8_t character) override;
  void Finish() override;

 private:
  void WriteLine();
  std::FILE* out_;
  std::string line_;
};

// The NAVTEX message filer between the decoded characters and `out`: `out` gets what the filer
// gives back, so messages left out (repeats, stations and subjects not selected) are not shown.
// The end of the signal or of the input ends a message in progress, kept as incomplete.
class NavtexFilerSink : public DecodedTextSink {
 public:
  NavtexFilerSink(NavtexMessages& filer, DecodedTextSink& out) : filer_(filer), out_(out) {}
  void Put(uint8_t character) override;
  void SignalLost() override;
  void Finish() override;

 private:
  void Show(const std::string& text);
  NavtexMessages& filer_;
  DecodedTextSink& out_;
};

// The printer port of the receive screen's echo: the text's way out of the system. CR LF
// becomes LF; other control characters are dropped.
class TextEcho : public machine::PrinterTarget {
 public:
  explicit TextEcho(std::vector<DecodedTextSink*> sinks) : sinks_(std::move(sinks)) {}
  // Text echoed before machine time `time` is dropped (the CW lead-in).
  void DropBefore(uint64_t time) { from_ = time; }
  bool Write(uint8_t ch) override;
  void SignalLost();
  void Finish();
  // The characters other than blanks passed on so far.
  long Printed() const { return printed_; }

 private:
  std::vector<DecodedTextSink*> sinks_;
  uint64_t from_ = 0;
  long printed_ = 0;
};

}  // namespace host

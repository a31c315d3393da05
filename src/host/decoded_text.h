// Where the decode command's text goes: every received character, as the receive screen shows
// it, to each sink in turn (standard output, and whatever else wants the text, such as a
// message filer).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class DecodedTextSink {
 public:
  virtual ~DecodedTextSink() = default;
  // One received character in the PC's character set; a line end comes as '\n' alone (the
  // system's CR is dropped), other control characters do not come.
  virtual void Put(uint8_t character) = 0;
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

}  // namespace host

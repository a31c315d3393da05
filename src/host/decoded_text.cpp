/*
 * Characters printed by the running system enter at TextEcho, which drops the unwanted ones and
 * passes the rest to its sinks: straight to the line writer, or through the NAVTEX filer, whose
 * returned text goes on to a writer.
 */
#include "host/decoded_text.h"

#include "host/cp437.h"
#include "host/navtex_messages.h"
#include "machine/clock.h"

namespace host {

void Utf8LineWriter::Put(uint8_t character) {
  if (character == '\n') {
    WriteLine();
  } else {
    line_ += Cp437ToUtf8(character);
  }
}

void Utf8LineWriter::Finish() {
  // An unfinished last line still goes out, but no blank line is added.
  if (!line_.empty()) WriteLine();
}

void Utf8LineWriter::WriteLine() {
  line_ += '\n';
  std::fwrite(line_.data(), 1, line_.size(), out_);
  std::fflush(out_);
  line_.clear();
}

void NavtexFilerSink::Put(uint8_t character) { Show(filer_.Receive(char(character))); }

void NavtexFilerSink::SignalLost() { Show(filer_.SignalLost()); }

void NavtexFilerSink::Finish() {
  // First, so the filer's remaining text reaches out_ before that finishes.
  SignalLost();
  out_.Finish();
}

void NavtexFilerSink::Show(const std::string& text) {
  for (char c : text) out_.Put(uint8_t(c));
}

bool TextEcho::Write(uint8_t ch) {
  if (machine::Now() < from_) return true;
  if (ch == '\r' || (ch != '\n' && (ch < 32 || ch == 127))) return true;  // CR LF -> LF
  // Spaces and line feeds do not count as decoded text.
  if (ch > ' ') ++printed_;
  for (DecodedTextSink* sink : sinks_) sink->Put(ch);
  return true;
}

void TextEcho::SignalLost() {
  for (DecodedTextSink* sink : sinks_) sink->SignalLost();
}

void TextEcho::Finish() {
  for (DecodedTextSink* sink : sinks_) sink->Finish();
}

}  // namespace host

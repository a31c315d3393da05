// Host targets of the printer ports LPT1..LPT3.
//
// A port prints either into a file, to which every byte is appended (by default LPT1.PRN,
// LPT2.PRN, LPT3.PRN in the DOS directory, so a printout can be loaded back and viewed), or
// into a print command such as "lpr" that reads the bytes on its standard input. A target that
// cannot take a byte reports it, and the BIOS printer service answers with its time-out.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "machine/host_interfaces.h"

namespace host {

// Appends to a host file. The file is opened at the first byte and closed by Flush (the end of
// a printout), so it can be moved away between printouts; it is never emptied. A FIFO or device
// that takes no byte for the time-out refuses it. `insideDosDirectory`: a link of that name that
// leads nowhere is refused rather than followed.
class FilePrinterTarget : public machine::PrinterTarget {
 public:
  FilePrinterTarget(std::string path, bool insideDosDirectory, int timeoutMilliseconds = 10000);
  ~FilePrinterTarget() override;
  bool Write(uint8_t ch) override;
  bool Flush() override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool insideDosDirectory_;
  int timeoutMilliseconds_;
  int fd_ = -1;
  bool regularFile_ = false;
};

// Pipes the bytes into "/bin/sh -c command". The command starts at the first byte; Flush ends
// the job (closes its input and waits for it), so one printout is one job, and the printer echo
// of a receive session becomes a job when the buffer is next printed or the program ends. The
// command's own output is discarded so that it cannot disturb the screen. A command that ends
// early, or stops reading for longer than the time-out, refuses the byte; a job that ends with
// a non-zero status fails its Flush.
class CommandPrinterTarget : public machine::PrinterTarget {
 public:
  explicit CommandPrinterTarget(std::string command, int timeoutMilliseconds = 10000);
  ~CommandPrinterTarget() override;
  bool Write(uint8_t ch) override;
  bool Flush() override;

 private:
  bool Start();
  bool EndJob();
  std::string command_;
  int timeoutMilliseconds_;
  int fd_ = -1;
  pid_t child_ = -1;
};

// The target for port 0..2 from an option value: empty gives the file LPT<n>.PRN in
// `dosDirectory`, "|command" a print command, "none" no target at all (nullptr: every character
// times out and the device cannot be opened), anything else a file path.
std::unique_ptr<machine::PrinterTarget> CreatePrinterTarget(const std::string& target, int port,
                                                            const std::string& dosDirectory);

}  // namespace host

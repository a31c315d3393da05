// BIOS printer service (interrupt 17h, function 00h): one character to printer port 0..2.
// A port without a host target, or a target that does not take the byte, answers with the
// time-out bit, as a PC does for a printer that is off line or not there.
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"

namespace machine {

namespace {

constexpr uint8_t kStatusTimeOut = 0x01;
constexpr uint8_t kStatusIoError = 0x08;
constexpr uint8_t kStatusSelected = 0x10;
constexpr uint8_t kStatusNotBusy = 0x80;

}  // namespace

uint8_t BiosPrintChar(uint16_t port, uint8_t ch) {
  NoteProgramWork();
  PrinterTarget* target = port < 3 ? CurrentPrinter(port) : nullptr;
  if (target == nullptr || !target->Write(ch)) return kStatusTimeOut | kStatusIoError;
  return kStatusSelected | kStatusNotBusy;
}

}  // namespace machine

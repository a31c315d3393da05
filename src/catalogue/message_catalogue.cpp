#include "catalogue/message_catalogue.h"

#include <cstring>

#include "machine/console.h"
#include "machine/dos.h"

uint16_t MessageIndex[256];
uint8_t* MessageText = nullptr;
uint16_t MessageTextLength = 0;

void LoadMessageCatalogue(const std::string& name) {
  const int handle = machine::DosOpenRead(name);
  uint8_t index[512];
  // A file too short to hold its index is as useless as a missing one.
  if (handle < 0 || machine::DosRead(handle, index, sizeof index) != long(sizeof index)) {
    if (handle >= 0) machine::DosClose(handle);
    machine::WriteText("ERROR 9999. Cannot find menu file: ");
    machine::WriteLine(name);
    machine::DosExit(1);  // a program that could not start has failed
  }
  for (int n = 0; n < 256; ++n) MessageIndex[n] = uint16_t(index[2 * n] | (index[2 * n + 1] << 8));
  const uint16_t length = MessageIndex[0];
  MessageText = static_cast<uint8_t*>(machine::DosAllocate(length ? length : 1));
  MessageTextLength = 0;
  if (MessageText) {
    std::memset(MessageText, 0, length ? length : 1);
    // A text block cut short keeps what arrived; messages beyond it read as empty.
    const long got = machine::DosRead(handle, MessageText, length);
    MessageTextLength = got > 0 ? uint16_t(got) : 0;
  }
  machine::DosClose(handle);
}

std::string GetMessage(int n) {
  if (n < 1 || n > 255 || !MessageText) return {};
  const uint32_t offset = MessageIndex[n];
  if (offset >= MessageTextLength) return {};
  const uint32_t length = MessageText[offset];
  // A string that runs past the end of the block is not shown at all.
  if (offset + 1 + length > MessageTextLength) return {};
  return std::string(reinterpret_cast<const char*>(MessageText + offset + 1), length);
}

int KeyPosition(uint8_t c, int n) {
  const std::string text = GetMessage(n);
  for (size_t i = 0; i < text.size(); ++i) {
    if (uint8_t(text[i]) == c) return int(i + 1);
  }
  return 0;
}

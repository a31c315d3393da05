// The message catalogue: every user-visible text of the system, numbered, from TALVO.MSG.
#pragma once
#include <cstdint>
#include <string>

extern uint16_t MessageIndex[256];
extern uint8_t* MessageText;      // L bytes taken from the memory arena at load time
extern uint16_t MessageTextLength;

void LoadMessageCatalogue(const std::string& name);
std::string GetMessage(int n);
int KeyPosition(uint8_t c, int n);

// Message numbers of the key lists.
inline constexpr int SetupKeys = 57;
inline constexpr int YesNoKeys = 59;
inline constexpr int MenuKeys = 126;

// DOS services on a host directory: files with DOS names, the printer devices LPT1-LPT3,
// directory search with 8.3 names, date and time, a memory arena and program end.
//
// Names: "\" separates folders, a drive letter ("C:") names the current drive, and names
// match host files case-insensitively. Host names that are not valid 8.3 names are reached
// through aliases such as LONGNA~1.TXT, as the directory search shows them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace machine {

// Sets the host directory that stands for the DOS current directory.
void SetDosDirectory(const std::string& hostPath);
const std::string& DosDirectory();
// The host path a DOS name refers to (empty when it cannot be resolved).
std::string ResolveDosPath(const std::string& dosName);

// Files. Handles are small non-negative numbers; -1 is failure.
int DosOpenRead(const std::string& name);
// A read-only file the installation provides: when the DOS directory holds no `dosName` (a name
// without folders, such as "TALVO.MSG"), DosOpenRead of it opens `hostPath` instead. An empty
// `hostPath` removes it.
void SetInstalledFile(const std::string& dosName, const std::string& hostPath);
int DosCreate(const std::string& name);   // an existing file is emptied
// Creates `name` only when no entry of that name exists (function 5Bh): of two programs
// asking at once, one gets the file; -1 for the other, and for devices.
int DosCreateNew(const std::string& name);
// Creates the first new file `prefix`NN`suffix` (NN two digits from `first` to 99) with
// DosCreateNew and names it in `name`; -1 when none can be created.
int DosCreateNumbered(const std::string& prefix, const std::string& suffix, int first,
                      std::string& name);
long DosRead(int handle, void* buffer, size_t count);         // bytes read, -1 on error
long DosWrite(int handle, const void* buffer, size_t count);  // bytes written, -1 on error
bool DosClose(int handle);                                    // false when flushing failed
bool DosIsDevice(const std::string& name);                    // LPT1..LPT3 (PRN)
// Replaces `target` by `source` (both DOS names) in one step: used to put a completed file in
// place of an older one.
bool DosRename(const std::string& source, const std::string& target);
bool DosDelete(const std::string& name);
// While off, files are neither created, renamed nor deleted (as on a write-protected disk; the
// printer devices still work): a run asked only for text on standard output leaves the
// directory as it found it. On by default.
void SetDosWritable(bool writable);

// Directory search (find first / find next, functions 4Eh / 4Fh).
inline constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                         kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20;
struct DosSearchRecord {
  std::string name;        // up to 12 characters, 8.3, upper case
  uint8_t attribute = 0;
  uint32_t size = 0;
  // Private to the search.
  std::vector<std::string> pendingNames;
  std::vector<uint8_t> pendingAttributes;
  std::vector<uint32_t> pendingSizes;
  size_t next = 0;
};
// A step that finds no entry leaves the record's name, attribute and size as they were.
bool DosFindFirst(const std::string& pattern, uint8_t attributeMask, DosSearchRecord& record);
bool DosFindNext(DosSearchRecord& record);

// Date and time (functions 2Ah and 2Ch): the host's local time; in fast pace the start time
// plus machine time, so that runs are repeatable.
struct DosDate {
  int year = 1980, month = 1, day = 1, dayOfWeek = 0;
};
struct DosTime {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
DosDate DosGetDate();
DosTime DosReadTime();  // DosGetTime() without the shortcut below

// Fast pace: the date and time of the latest reading, the same for the machine times from to
// from + span (the receive loops read the time on every poll; it changes every hundredth). The
// clock forgets it whenever it is reset, its pace or its start time set, so that one unsigned
// comparison tells whether it holds.
namespace fast_time {
struct Reading {
  uint64_t from = UINT64_MAX, span = 0;  // none yet (holds for no time the clock reaches)
  DosDate date;
  DosTime time;
  bool Holds(uint64_t now) const { return now - from <= span; }
};
inline Reading g_reading;
}  // namespace fast_time
inline void ForgetFastTimeReading() { fast_time::g_reading = {}; }

inline DosTime DosGetTime() {
  if (fast_time::g_reading.Holds(Now())) return fast_time::g_reading.time;
  return DosReadTime();
}

// Memory arena standing in for DOS memory.
void ResetMemoryArena(size_t bytes);
size_t DosLargestFreeBlock();
void* DosAllocate(size_t bytes);  // nullptr when it does not fit

// Ends the program (function 4Ch): unwinds to main(), which restores the terminal.
struct ProgramEnd {
  int exitCode;
};
[[noreturn]] void DosExit(int exitCode);

}  // namespace machine

// How DOS names map onto the host directory that stands for the DOS current directory.
//
// The DOS directory is both the root and the current directory of the one DOS drive: every
// drive letter "A:".."Z:" names it, a leading "\" starts at it, and ".." at the top stays at
// the top, so no DOS name reaches outside the tree. Names match host names case-insensitively.
// Every host entry has exactly one DOS name: its own name in upper case when that is a valid
// 8.3 name, otherwise an alias such as LONGNA~1.TXT. Aliases depend only on the names in the
// directory, so they stay the same from one search to the next while the directory is unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// One entry of a host directory as DOS shows it.
struct DosDirEntry {
  std::string hostName;   // the name in the host directory
  std::string dosName;    // upper case 8.3 name or alias, unique in the directory
  uint8_t attribute = 0;  // directory, hidden (host names starting with "."), read-only, archive
  uint32_t size = 0;      // bytes, 0xFFFFFFFF for files of 4 GiB or more
};

// The upper-case form of `hostName` when that is a valid 8.3 name ("readme.txt" gives
// "README.TXT"), otherwise empty.
std::string ShortFormOf(const std::string& hostName);
// The alias of number n for a host name that has no short form: "LongName.text", 1 gives
// "LONGNA~1.TEX".
std::string AliasFor(const std::string& hostName, int n);

// Every entry of the host directory except "." and "..", each with its DOS name, sorted by DOS
// name. Entries that cannot be examined (dangling links) are left out. Empty when the
// directory cannot be read.
std::vector<DosDirEntry> ListDosDirectory(const std::string& hostDir);

// The entry a typed name component refers to: the same host name, else the same DOS name
// (case-insensitively), else a host name that differs only in case. nullptr when none.
const DosDirEntry* MatchDosEntry(const std::vector<DosDirEntry>& entries,
                                 const std::string& typed);

// A DOS name taken apart and walked down the host directory tree.
struct DosPath {
  bool valid = false;         // false: bad characters, a missing folder, an empty component
  std::string hostDir;        // host folder that holds the final component
  bool atRoot = false;        // hostDir is the DOS directory itself
  std::string finalName;      // the final component as typed; empty when the name ends in a folder
  std::string hostPath;       // hostDir + "/" + the matched host name (or the typed name)
  bool exists = false;        // the final component matched an existing entry
};
// Takes apart `dosName`: surrounding blanks are ignored, an optional drive letter, "\"
// separators, "." and "..". Names holding NUL or "/" are refused, and so are wildcards
// ("*", "?") unless `allowWildcards` (then only in the final component).
DosPath ParseDosPath(const std::string& dosName, bool allowWildcards);

// The printer port (0..2) a DOS device name opens (LPT1, LPT2, LPT3, PRN = LPT1, any case,
// optionally with a drive, folders or a trailing ":"), or -1 when the name is no device.
int DosPrinterDevicePort(const std::string& dosName);

}  // namespace machine

// Where an installed program finds its data: PREFIX/share/talvo for PREFIX/bin/talvo.
#pragma once
#include <string>

namespace host {

// The data directory that belongs with the running executable (found through /proc/self/exe,
// so a program installed under any prefix, or moved with its tree, finds its own); "" when the
// executable's path is unknown.
std::string InstalledDataDirectory();

// Lets the DOS directory's TALVO.MSG come first and the data directory's serve when it has
// none, so that an installed talvo runs from any directory.
void UseInstalledMessageFile();

}  // namespace host

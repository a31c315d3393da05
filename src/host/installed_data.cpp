/*
 * Derives the data directory from the running executable's path and registers the message file
 * there, or an empty path when none is found.
 */
#include "host/installed_data.h"

#include <filesystem>
#include <system_error>

#include "machine/dos.h"

#ifndef TALVO_DATA_FROM_BIN
#define TALVO_DATA_FROM_BIN "../share/talvo"
#endif

namespace host {

std::string InstalledDataDirectory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return {};
  // With the default, /opt/bin/talvo gives /opt/bin/../share/talvo, reduced as text to
  // /opt/share/talvo.
  return (executable.parent_path() / TALVO_DATA_FROM_BIN).lexically_normal().string();
}

void UseInstalledMessageFile() {
  const std::string data = InstalledDataDirectory();
  std::error_code error;
  const std::string file = data + "/TALVO.MSG";
  // Without the empty check, an unknown directory would make this look for /TALVO.MSG at the root.
  machine::SetInstalledFile("TALVO.MSG", !data.empty() && std::filesystem::is_regular_file(file, error)
                                             ? file
                                             : std::string());
}

}  // namespace host

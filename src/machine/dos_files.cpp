// DOS file handles on host files, and the printer devices LPT1..LPT3 (PRN) routed to the
// printer targets the host installed.
//
// Writes go straight to the host file, so a full disk shows at once: DosWrite returns -1 or a
// short count, and once a write of a handle has failed its DosClose returns false as well.
// Reads are buffered, since text files are read a few bytes at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/dos_names.h"
#include "machine/host_interfaces.h"

namespace machine {

namespace {

// DOS gives handles from 5 on (0..4 are the standard devices).
constexpr int kFirstHandle = 5;
constexpr int kHandleCount = 32;
constexpr size_t kReadBufferSize = 4096;

struct OpenFile {
  bool inUse = false;
  bool forWriting = false;
  int fd = -1;            // host file, or -1 for a printer device
  int printerPort = -1;   // 0..2 for LPT1..LPT3
  bool failed = false;    // a write has failed: close reports it
  std::vector<unsigned char> readBuffer;
  size_t readPos = 0, readEnd = 0;
};

OpenFile g_files[kHandleCount];
std::map<std::string, std::string> g_installedFiles;  // upper-case DOS name -> host path

std::string UpperCase(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
bool g_writable = true;

OpenFile* FileOf(int handle) {
  int index = handle - kFirstHandle;
  if (index < 0 || index >= kHandleCount || !g_files[index].inUse) return nullptr;
  return &g_files[index];
}

int TakeHandle() {
  for (int i = 0; i < kHandleCount; ++i)
    if (!g_files[i].inUse) {
      g_files[i] = OpenFile();
      g_files[i].inUse = true;
      return kFirstHandle + i;
    }
  return -1;
}

// Opens without waiting (a FIFO without a partner fails instead of hanging), then makes the
// descriptor blocking again for ordinary use.
int OpenHost(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

int OpenPrinter(int port, bool forWriting) {
  if (!forWriting || CurrentPrinter(port) == nullptr) return -1;
  int handle = TakeHandle();
  if (handle < 0) return -1;
  OpenFile& file = *FileOf(handle);
  file.forWriting = true;
  file.printerPort = port;
  return handle;
}

// A handle on the host file `fd` (closed when no handle is free); -1 for fd -1.
int TakeFileHandle(int fd, bool forWriting) {
  if (fd < 0) return -1;
  int handle = TakeHandle();
  if (handle < 0) {
    close(fd);
    return -1;
  }
  OpenFile& file = *FileOf(handle);
  file.fd = fd;
  file.forWriting = forWriting;
  if (!forWriting) file.readBuffer.resize(kReadBufferSize);
  return handle;
}

}  // namespace

void SetInstalledFile(const std::string& dosName, const std::string& hostPath) {
  if (hostPath.empty()) {
    g_installedFiles.erase(UpperCase(dosName));
  } else {
    g_installedFiles[UpperCase(dosName)] = hostPath;
  }
}

bool DosIsDevice(const std::string& name) { return DosPrinterDevicePort(name) >= 0; }

int DosOpenRead(const std::string& name) {
  NoteProgramWork();
  int port = DosPrinterDevicePort(name);
  if (port >= 0) return OpenPrinter(port, false);
  DosPath path = ParseDosPath(name, false);
  if (!path.valid || path.finalName.empty()) return -1;
  std::string hostPath = path.hostPath;
  if (!path.exists) {
    const auto installed = g_installedFiles.find(UpperCase(path.finalName));
    if (!path.atRoot || installed == g_installedFiles.end()) return -1;
    hostPath = installed->second;
  }
  int fd = OpenHost(hostPath, O_RDONLY);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return TakeFileHandle(fd, false);
}

void SetDosWritable(bool writable) { g_writable = writable; }

int DosCreate(const std::string& name) {
  NoteProgramWork();
  int port = DosPrinterDevicePort(name);
  if (port >= 0) return OpenPrinter(port, true);
  if (!g_writable) return -1;
  DosPath path = ParseDosPath(name, false);
  if (!path.valid || path.finalName.empty()) return -1;
  // A link the directory search does not show (one that leads nowhere) is not followed:
  // creating through it would make a file outside the DOS directory.
  struct stat info;
  if (!path.exists && lstat(path.hostPath.c_str(), &info) == 0) return -1;
  if (path.exists && stat(path.hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return -1;
  return TakeFileHandle(OpenHost(path.hostPath, O_WRONLY | O_CREAT | O_TRUNC), true);
}

int DosCreateNew(const std::string& name) {
  if (!g_writable || DosPrinterDevicePort(name) >= 0) return -1;
  DosPath path = ParseDosPath(name, false);
  if (!path.valid || path.finalName.empty() || path.exists) return -1;
  // O_EXCL: of two programs creating the same name at once, one gets it; neither follows a link.
  return TakeFileHandle(OpenHost(path.hostPath, O_WRONLY | O_CREAT | O_EXCL), true);
}

int DosCreateNumbered(const std::string& prefix, const std::string& suffix, int first,
                      std::string& name) {
  for (int n = first; n < 100; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", n);
    const int handle = DosCreateNew(prefix + number + suffix);
    if (handle >= 0) {
      name = prefix + number + suffix;
      return handle;
    }
  }
  return -1;
}

long DosRead(int handle, void* buffer, size_t count) {
  NoteProgramWork();
  OpenFile* file = FileOf(handle);
  if (file == nullptr || file->forWriting) return -1;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (file->readPos == file->readEnd) {
      ssize_t got;
      do got = read(file->fd, file->readBuffer.data(), file->readBuffer.size());
      while (got < 0 && errno == EINTR);
      if (got < 0) return done > 0 ? long(done) : -1;
      if (got == 0) break;
      file->readPos = 0;
      file->readEnd = size_t(got);
    }
    size_t take = std::min(count - done, file->readEnd - file->readPos);
    std::memcpy(out + done, file->readBuffer.data() + file->readPos, take);
    file->readPos += take;
    done += take;
  }
  return long(done);
}

long DosWrite(int handle, const void* buffer, size_t count) {
  NoteProgramWork();
  OpenFile* file = FileOf(handle);
  if (file == nullptr || !file->forWriting) return -1;
  if (file->failed) return -1;
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  if (file->printerPort >= 0) {
    PrinterTarget* printer = CurrentPrinter(file->printerPort);
    while (done < count && printer != nullptr && printer->Write(in[done])) ++done;
  } else {
    while (done < count) {
      ssize_t put = write(file->fd, in + done, count - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += size_t(put);
    }
  }
  if (done < count) {
    file->failed = true;
    return done > 0 ? long(done) : -1;
  }
  return long(done);
}

bool DosClose(int handle) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return false;
  bool ok = !file->failed;
  if (file->printerPort >= 0) {
    PrinterTarget* printer = CurrentPrinter(file->printerPort);
    if (file->forWriting && (printer == nullptr || !printer->Flush())) ok = false;
  } else if (close(file->fd) != 0) {
    ok = false;
  }
  *file = OpenFile();
  return ok;
}

bool DosRename(const std::string& source, const std::string& target) {
  if (!g_writable || DosIsDevice(source) || DosIsDevice(target)) return false;
  DosPath from = ParseDosPath(source, false);
  DosPath to = ParseDosPath(target, false);
  if (!from.valid || !from.exists || from.finalName.empty()) return false;
  if (!to.valid || to.finalName.empty()) return false;
  return std::rename(from.hostPath.c_str(), to.hostPath.c_str()) == 0;
}

bool DosDelete(const std::string& name) {
  if (!g_writable || DosIsDevice(name)) return false;
  DosPath path = ParseDosPath(name, false);
  if (!path.valid || !path.exists || path.finalName.empty()) return false;
  struct stat info;
  if (lstat(path.hostPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return unlink(path.hostPath.c_str()) == 0;
}

}  // namespace machine

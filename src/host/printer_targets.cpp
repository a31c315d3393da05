// Printer targets: a file that grows with every printout, or a print command fed through a pipe.
#include "host/printer_targets.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "machine/host_interfaces.h"

extern char** environ;

namespace host {

namespace {

// Writes one byte to a pipe without letting SIGPIPE end the program when the reader has gone:
// the signal is blocked for the write and a signal raised by it is taken off again.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t count) {
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  ssize_t result = write(fd, data, count);
  int savedErrno = errno;
  if (result < 0 && savedErrno == EPIPE && !alreadyPending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  errno = savedErrno;
  return result;
}

// Waits until `fd` takes a byte, as for a busy printer: false after `timeoutMilliseconds` or
// once the program has been asked to stop.
bool WaitUntilWritable(int fd, int timeoutMilliseconds) {
  pollfd waitFor{fd, POLLOUT, 0};
  int ready;
  do ready = poll(&waitFor, 1, timeoutMilliseconds);
  while (ready < 0 && errno == EINTR && !machine::PendingStopSignal());
  return ready > 0;
}

// Opens the printer file for appending without waiting (a FIFO without a reader refuses instead
// of hanging the program). In the DOS directory a link that leads nowhere is not followed, as a
// save does not follow it: the file would be made outside the directory.
int OpenPrinterFile(const std::string& path, bool keepInside) {
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK;
  if (!keepInside) return open(path.c_str(), flags | O_CREAT, 0666);
  const int fd = open(path.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);  // O_EXCL: no link is followed
}

}  // namespace

FilePrinterTarget::FilePrinterTarget(std::string path, bool insideDosDirectory,
                                     int timeoutMilliseconds)
    : path_(std::move(path)),
      insideDosDirectory_(insideDosDirectory),
      timeoutMilliseconds_(timeoutMilliseconds) {}

FilePrinterTarget::~FilePrinterTarget() { Flush(); }

bool FilePrinterTarget::Write(uint8_t ch) {
  if (fd_ < 0) {
    fd_ = OpenPrinterFile(path_, insideDosDirectory_);
    if (fd_ < 0) return false;
    // A disk is written blocking; a FIFO or a device stays non-blocking, so that one that stops
    // taking bytes times out as a printer does instead of holding the program in a write.
    struct stat info;
    regularFile_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (regularFile_) {
      int flags = fcntl(fd_, F_GETFL);
      if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  for (;;) {
    // A FIFO's reader may have gone.
    const ssize_t put = regularFile_ ? write(fd_, &ch, 1) : WriteWithoutSigpipe(fd_, &ch, 1);
    if (put == 1) return true;
    if (put < 0 && errno == EINTR && !machine::PendingStopSignal()) continue;
    if (put < 0 && errno == EAGAIN && WaitUntilWritable(fd_, timeoutMilliseconds_)) continue;
    break;
  }
  close(fd_);
  fd_ = -1;
  return false;
}

bool FilePrinterTarget::Flush() {
  if (fd_ < 0) return true;
  bool ok = close(fd_) == 0;
  fd_ = -1;
  return ok;
}

CommandPrinterTarget::CommandPrinterTarget(std::string command, int timeoutMilliseconds)
    : command_(std::move(command)), timeoutMilliseconds_(timeoutMilliseconds) {}

CommandPrinterTarget::~CommandPrinterTarget() { EndJob(); }

bool CommandPrinterTarget::Start() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The child must not inherit the program's blocked signals or ignored SIGPIPE.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipeSet;
  sigemptyset(&none);
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeSet);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
  pid_t pid;
  int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv),
                           environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[0]);
  if (failed != 0) {
    close(ends[1]);
    return false;
  }
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  fd_ = ends[1];
  child_ = pid;
  return true;
}

bool CommandPrinterTarget::EndJob() {
  if (child_ < 0) return true;
  // First the command reads what is still in the pipe; one that ends before it has read all of
  // the printout (even with status 0) has not printed it. Then its input is closed and it is
  // waited for. The whole is waited for as long as a busy printer, and not at all once the
  // program has been asked to stop: a command that does not end must not freeze the program.
  // Such a command is left running.
  int status = 0;
  pid_t done = 0;
  bool unread = false;
  for (int waited = 0; done == 0 && waited <= timeoutMilliseconds_ && !machine::PendingStopSignal();
       waited += 10) {
    int left = 0;
    if (fd_ >= 0 && (ioctl(fd_, FIONREAD, &left) != 0 || left == 0)) {
      close(fd_);
      fd_ = -1;
    }
    done = waitpid(child_, &status, WNOHANG);
    if (done < 0 && errno == EINTR) done = 0;
    if (done > 0 && fd_ >= 0) unread = ioctl(fd_, FIONREAD, &left) != 0 || left > 0;
    if (done == 0) {
      timespec step{0, 10 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  child_ = -1;
  return done > 0 && !unread && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CommandPrinterTarget::Write(uint8_t ch) {
  if (fd_ < 0 && !Start()) return false;
  while (true) {
    ssize_t put = WriteWithoutSigpipe(fd_, &ch, 1);
    if (put == 1) return true;
    if (put < 0 && errno == EINTR && !machine::PendingStopSignal()) continue;
    if (put < 0 && errno == EAGAIN) {
      // The command is not reading: wait for it as a printer that is busy, up to the time-out.
      if (WaitUntilWritable(fd_, timeoutMilliseconds_)) continue;
      return false;  // still busy: time-out, the job stays open
    }
    EndJob();  // the command has ended: this job is over
    return false;
  }
}

bool CommandPrinterTarget::Flush() { return EndJob(); }

std::unique_ptr<machine::PrinterTarget> CreatePrinterTarget(const std::string& target, int port,
                                                            const std::string& dosDirectory) {
  if (target == "none") return nullptr;
  if (!target.empty() && target[0] == '|') return std::make_unique<CommandPrinterTarget>(target.substr(1));
  if (!target.empty()) return std::make_unique<FilePrinterTarget>(target, false);
  std::string dir = dosDirectory.empty() ? std::string(".") : dosDirectory;
  return std::make_unique<FilePrinterTarget>(dir + "/LPT" + std::to_string(port + 1) + ".PRN", true);
}

}  // namespace host

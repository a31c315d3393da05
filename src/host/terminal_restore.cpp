// The user's terminal is restored on every way out: normal end, exceptions, std::terminate,
// Ctrl-C, SIGTERM and SIGHUP (which first let the program unwind so that main() can rescue
// unsaved text; a second one ends it at once), SIGQUIT and crashes (the signal is raised again
// once the terminal is back).
#define NCURSES_WIDECHAR 1
#include "host/terminal_restore.h"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "capture/capture_buffer.h"
#include "host/frontends.h"
#include "machine/host_interfaces.h"

namespace host {
namespace {

// Restoring the terminal from anywhere, signal handlers included: only async-signal-safe calls.

std::atomic<bool> g_cursesActive{false};
struct termios g_savedModes;
bool g_haveSavedModes = false;
// The terminal the keys come from: standard input, or /dev/tty when audio is piped in there.
int g_keyboardFd = STDIN_FILENO;
char g_leaveSequence[512];
size_t g_leaveLength = 0;
int g_savedStderr = -1;
std::terminate_handler g_previousTerminate = nullptr;

// Ending at once: crashes (the program's state cannot be trusted). Asking to stop: every other
// signal whose default action ends the program (SIGKILL and SIGSTOP cannot be caught), so
// that unsaved text is rescued whichever one comes; real-time signals too (see Install...).
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1,  SIGUSR2,
                                SIGALRM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                                SIGSTKFLT};

// Adds a terminfo string (without its padding delays) to the leave sequence.
void AddLeaveCapability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  for (size_t i = 0; s[i] != '\0'; ++i) {
    if (s[i] == '$' && s[i + 1] == '<') {
      const char* end = std::strchr(s + i, '>');
      if (end != nullptr) {
        i = size_t(end - s);
        continue;
      }
    }
    if (g_leaveLength + 1 < sizeof g_leaveSequence) g_leaveSequence[g_leaveLength++] = s[i];
  }
}

void RestoreStderr() {
  if (g_savedStderr >= 0) {
    dup2(g_savedStderr, STDERR_FILENO);
    close(g_savedStderr);
    g_savedStderr = -1;
  }
}

void OnEndingSignal(int signal) {
  RestoreTerminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered with its default action once this handler returns
}

// The first stop request lets the program unwind at its next step of machine time, so that
// main() can rescue unsaved text. More of them within a second are one burst (a supervisor, a
// shell sending to the whole group) and change nothing; once the program has taken the request
// up they are held back or, on another thread, ignored (HoldStopSignals). One that comes later,
// before that, finds a program that no longer moves: it ends it at once, saying so when
// unsaved text is lost with it.
volatile std::sig_atomic_t g_stopSignalSeen = 0;
volatile std::sig_atomic_t g_stopTakenUp = 0;  // set by HoldStopSignals, for the other threads
timespec g_firstStopTime{};
constexpr long kBurstNanoseconds = 1000000000L;

void OnStopSignal(int signal) {
  if (g_stopTakenUp) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!g_stopSignalSeen) {
    g_stopSignalSeen = 1;
    g_firstStopTime = now;
    machine::RequestProgramStop(signal);
    return;
  }
  const long long since = (now.tv_sec - g_firstStopTime.tv_sec) * 1000000000LL + (now.tv_nsec - g_firstStopTime.tv_nsec);
  if (since < kBurstNanoseconds) return;
  RestoreTerminal();
  if (CaptureDirty != 0) {
    static const char kLost[] = "talvo: ended by a second signal: the unsaved capture text was not rescued\n";
    const ssize_t ignored = write(STDERR_FILENO, kLost, sizeof kLost - 1);
    (void)ignored;
  }
  OnEndingSignal(signal);
}

void OnTerminate() {
  RestoreTerminal();
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

}  // namespace

void SaveKeyboardModes(int keyboardFd) {
  g_keyboardFd = keyboardFd;
  g_haveSavedModes = tcgetattr(g_keyboardFd, &g_savedModes) == 0;
}

void ArmTerminalRestore() {
  // CAN first: it ends any escape sequence that a signal may have cut in the middle.
  g_leaveSequence[0] = '\030';
  g_leaveLength = 1;
  AddLeaveCapability("sgr0");
  AddLeaveCapability("cnorm");
  AddLeaveCapability("rmkx");
  AddLeaveCapability("rmcup");
  g_cursesActive = true;
  InstallSignalHandlers();  // replaces the ones ncurses set up for the same signals
  g_previousTerminate = std::set_terminate(OnTerminate);
}

void KeepStderrOffScreen() {
  g_savedStderr = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

void LeaveCurses() {
  if (g_cursesActive.exchange(false)) {
    endwin();
    RestoreStderr();
  }
}

void DisarmTerminalRestore() { std::set_terminate(g_previousTerminate); }

void InstallSignalHandlers() {
  auto install = [](int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  };
  for (const int signal : kCrashSignals) install(signal, OnEndingSignal);
  for (const int signal : kStopSignals) install(signal, OnStopSignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal, OnStopSignal);
}

void HoldStopSignals() {
  g_stopTakenUp = 1;
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kStopSignals) sigaddset(&held, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::raise(signal);
}

void RestoreTerminal() {
  if (!g_cursesActive.exchange(false)) return;
  if (g_leaveLength > 0) {
    const ssize_t ignored = write(STDOUT_FILENO, g_leaveSequence, g_leaveLength);
    (void)ignored;
  }
  if (g_haveSavedModes) tcsetattr(g_keyboardFd, TCSANOW, &g_savedModes);
  RestoreStderr();
}

}  // namespace host

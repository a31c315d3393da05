// The terminal front end (ncursesw): the PC's keyboard and screen on the user's terminal.
//
// Screen: drawn by CursesRenderer (curses_rendering.h), throttled to the wall clock and only
// when video memory changed; in fast pace only while the program looks at the keyboard.
//
// Keys: ncurses key codes (and the escape sequences that some terminals send without a terminfo
// entry, terminal_keys.h) become BIOS character/scan-code pairs. For terminals or desktops that
// swallow Alt-F1 and Alt-F2, Shift-F1 / Shift-F2, F11 / F12 and Alt-1 / Alt-2 (Esc quickly
// followed by 1 or 2) give the same keys.
//
// The user's terminal is restored on every way out (terminal_restore.cpp).
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "host/cp437.h"
#include "host/curses_rendering.h"
#include "host/frontends.h"
#include "host/key_script.h"
#include "host/replay_input.h"
#include "host/terminal_keys.h"
#include "host/terminal_restore.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/video.h"

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::milliseconds(33);  // about 30 frames a second
constexpr auto kInputInterval = std::chrono::milliseconds(2);   // key latency at most this
constexpr size_t kTypeAhead = 256;

class TerminalFrontEnd : public machine::FrontEnd {
 public:
  explicit TerminalFrontEnd(std::vector<KeyScriptItem> script);
  ~TerminalFrontEnd() override;

  void PollKeys() override;
  void Refresh(bool force) override;
  void Sleep(double seconds) override;
  void Beep() override { ::beep(); }
  void KeyboardLook() override {
    if (scripted_ && !player_.Finished()) player_.Look();
  }

 private:
  void ReadInput(bool now);
  void TakeKey(int status, wint_t key);
  void TakeEscape();
  void MaybeRender(bool force);
  void Render();

  SCREEN* screen_ = nullptr;
  // The terminal the keys come from: standard input, or /dev/tty when audio is piped in there.
  int keyboardFd_ = STDIN_FILENO;
  CursesRenderer renderer_;
  KeyScriptPlayer player_;
  bool scripted_ = false;
  std::deque<BiosKey> typed_;  // real key presses not yet in the BIOS buffer
  uint64_t renderedGeneration_ = 0;
  bool resized_ = true;
  bool inputWaiting_ = true;
  unsigned fastPolls_ = 0;
  WallClock::time_point lastRender_{};
  WallClock::time_point lastInput_{};
};

TerminalFrontEnd::TerminalFrontEnd(std::vector<KeyScriptItem> script)
    : player_(script), scripted_(!script.empty()) {
  // With audio piped into standard input (an SDR program), the keys come from the terminal
  // the program runs in.
  keyboardFd_ = STDIN_FILENO;
  FILE* keyboard = stdin;
  if (!isatty(STDIN_FILENO)) {
    keyboardFd_ = open("/dev/tty", O_RDWR | O_CLOEXEC);
    keyboard = keyboardFd_ >= 0 ? fdopen(keyboardFd_, "r") : nullptr;
    if (keyboard == nullptr) keyboardFd_ = -1;
  }
  if (keyboardFd_ < 0 || !isatty(keyboardFd_) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("the output must be a terminal, with a keyboard (or use --headless)");
  // Only the character type follows the user's locale: numbers on the screens keep their
  // decimal point whatever the locale's number format says.
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  SaveKeyboardModes(keyboardFd_);
  screen_ = newterm(nullptr, stdout, keyboard);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type '") + (term ? term : "") + "'");
  }
  set_term(screen_);
  ArmTerminalRestore();  // the way back from anywhere, signal handlers included

  cbreak();  // Ctrl-C stays a signal, so it always gets the user out
  noecho();
  nonl();
  // Ctrl-S and Ctrl-Q are keys, not flow control that would freeze the screen.
  struct termios modes;
  if (tcgetattr(keyboardFd_, &modes) == 0) {
    modes.c_iflag &= tcflag_t(~(IXON | IXOFF));
    tcsetattr(keyboardFd_, TCSANOW, &modes);
    def_prog_mode();
  }
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  DefineExtraKeySequences();
  renderer_.SetUp(utf8);
  KeepStderrOffScreen();
  Render();
}

TerminalFrontEnd::~TerminalFrontEnd() {
  LeaveCurses();
  if (screen_ != nullptr) delscreen(screen_);
  DisarmTerminalRestore();
}

void TerminalFrontEnd::ReadInput(bool now) {
  const auto wall = WallClock::now();
  if (!now && !inputWaiting_ && wall - lastInput_ < kInputInterval) return;
  lastInput_ = wall;
  inputWaiting_ = false;
  for (;;) {
    wint_t key = 0;
    const int status = wget_wch(stdscr, &key);
    if (status == ERR) break;
    TakeKey(status, key);
  }
}

void TerminalFrontEnd::TakeKey(int status, wint_t key) {
  if (status == KEY_CODE_YES && key == KEY_RESIZE) {
    resized_ = true;
    return;
  }
  // Keys typed while the program does not look at the keyboard wait, up to a limit.
  if (typed_.size() >= kTypeAhead) return;
  if (status == KEY_CODE_YES) {
    if (const auto bios = BiosKeyOfCursesKey(int(key))) {
      typed_.push_back(*bios);
    }
    return;
  }
  switch (key) {
    case 27:
      TakeEscape();
      return;
    case 10:
    case 13:
      typed_.push_back(kEnter);
      return;
    case 8:
    case 127:
      typed_.push_back(kBackspace);
      return;
    default:
      // The PC model's restart key goes to the input, not to the program.
      if (key < 32 && TakeRestartKey(uint8_t(key))) return;
      if (const auto code = UnicodeToCp437(char32_t(key)); code && *code != 0)
        typed_.push_back({*code, ScanCodeOfCharacter(*code)});
      return;
  }
}

// Esc on its own is the Esc key. Esc arriving together with another key is how terminals send
// Alt with that key: Alt-1 and Alt-2 stand for Alt-F1 and Alt-F2, Alt with a function key is
// Alt-F1 .. Alt-F10, Alt with a letter or another digit gives the PC's Alt code (character 0 and
// the key's scan code, Alt-3 .. Alt-0 scan 122 .. 129), so that a stray Alt chord never acts as
// Esc.
void TerminalFrontEnd::TakeEscape() {
  wint_t next = 0;
  const int status = wget_wch(stdscr, &next);
  if (status == ERR) {
    typed_.push_back(kEsc);
  } else if (status == OK && (next == '1' || next == '2')) {
    typed_.push_back(next == '1' ? kAltF1 : kAltF2);
  } else if (status == OK && next >= '3' && next <= '9') {
    typed_.push_back({0, uint8_t(120 + next - '1')});
  } else if (status == OK && next == '0') {
    typed_.push_back({0, 129});
  } else if (status == OK && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) {
    typed_.push_back({0, ScanCodeOfCharacter(uint8_t(next | 0x20))});
  } else if (status == KEY_CODE_YES && next >= KEY_F(1) && next <= KEY_F(10)) {
    typed_.push_back({0, uint8_t(104 + next - KEY_F(1))});
  } else {
    typed_.push_back(kEsc);
    TakeKey(status, next);
  }
}

void TerminalFrontEnd::PollKeys() {
  const bool fast = machine::CurrentPace() == machine::Pace::Fast;
  // In fast pace the program may look millions of times a second: check the wall clock rarely.
  if (fast && (++fastPolls_ & 1023) != 0) return;
  ReadInput(false);
  if (!scripted_ || player_.Finished()) {
    while (!typed_.empty() && machine::KeyboardBufferCount() < 16) {
      machine::KeyboardPush(typed_.front().character, typed_.front().scanCode);
      typed_.pop_front();
    }
  }
  if (fast) MaybeRender(false);
}

void TerminalFrontEnd::Refresh(bool force) {
  if (!force && machine::CurrentPace() == machine::Pace::Fast) return;
  ReadInput(false);  // notices a resize while the program is busy
  MaybeRender(force);
}

void TerminalFrontEnd::Sleep(double seconds) {
  if (seconds <= 0) return;
  struct pollfd input {keyboardFd_, POLLIN, 0};
  int milliseconds = int(seconds * 1000.0 + 0.999);
  if (milliseconds > 1000) milliseconds = 1000;
  if (poll(&input, 1, milliseconds) > 0) {
    inputWaiting_ = true;
    // The terminal has gone (its window closed): stop as a hang-up would, rather than spin.
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) machine::RequestProgramStop(SIGHUP);
  }
}

void TerminalFrontEnd::MaybeRender(bool force) {
  if (!force && !resized_ && machine::VideoGeneration() == renderedGeneration_) return;
  const auto wall = WallClock::now();
  if (!force && wall - lastRender_ < kFrameInterval) return;
  lastRender_ = wall;
  Render();
}

void TerminalFrontEnd::Render() {
  resized_ = false;
  renderedGeneration_ = machine::VideoGeneration();
  renderer_.Draw();
}

}  // namespace

std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options& options) {
  return CreateTerminalFrontEnd(options, options.keys.empty() ? std::vector<KeyScriptItem>{}
                                                              : LoadKeyScript(options.keys));
}

std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options&,
                                                          std::vector<KeyScriptItem> script) {
  return std::make_unique<TerminalFrontEnd>(std::move(script));
}

}  // namespace host

// The terminal front end (ncursesw).
//
// Screen: the text adapter's 80 x 25 cells are drawn at the top left with their CP437 glyphs
// (Unicode under a UTF-8 locale, ASCII look-alikes otherwise), the sixteen foreground and eight
// background colours and blink. A graphics screen (CGA 640 x 200, Hercules 720 x 348) is drawn
// in Unicode braille, 2 x 4 dots a cell, scaled down to the terminal: every lit pixel lights the
// dot it falls into, so a one-pixel trace never disappears. Lines of text that the program drew
// into the bitmap are recognised by their glyphs and shown as real characters, so labels stay
// readable at 80 x 25. Drawing is throttled to the wall clock and done only when video memory
// changed; in fast pace only while the program looks at the keyboard.
//
// Keys: ncurses key codes (and the escape sequences that some terminals send without a terminfo
// entry) become BIOS character/scan-code pairs. For terminals or desktops that swallow Alt-F1 and
// Alt-F2, Shift-F1 / Shift-F2, F11 / F12 and Alt-1 / Alt-2 (Esc quickly followed by 1 or 2) give
// the same keys.
//
// The user's terminal is restored on every way out: normal end, exceptions, std::terminate,
// Ctrl-C, SIGTERM and SIGHUP (which first let the program unwind so that main() can rescue
// unsaved text; a second one ends it at once), SIGQUIT and crashes (the signal is raised again
// once the terminal is back).
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>

#include "capture/capture_buffer.h"
#include "host/cp437.h"
#include "host/frontends.h"
#include "host/key_script.h"
#include "host/replay_input.h"
#include "host/screen_dump.h"
#include "host/terminal_keys.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/video.h"

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr int kColumns = 80, kRows = 25;
constexpr auto kFrameInterval = std::chrono::milliseconds(33);  // about 30 frames a second
constexpr auto kInputInterval = std::chrono::milliseconds(2);   // key latency at most this
constexpr size_t kTypeAhead = 256;

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
// Keys.

constexpr BiosKey kEsc{27, 1}, kEnter{13, 28}, kBackspace{8, 14}, kAltF1{0, 104}, kAltF2{0, 105};

// Sequences that terminals send for function keys, in case the terminfo entry lacks them.
const struct {
  const char* sequence;
  int key;
} kExtraSequences[] = {
    {"\033OP", KEY_F(1)},        {"\033OQ", KEY_F(2)},        {"\033OR", KEY_F(3)},
    {"\033OS", KEY_F(4)},        {"\033[11~", KEY_F(1)},      {"\033[12~", KEY_F(2)},
    {"\033[13~", KEY_F(3)},      {"\033[14~", KEY_F(4)},      {"\033[[A", KEY_F(1)},
    {"\033[[B", KEY_F(2)},       {"\033[[C", KEY_F(3)},       {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},       {"\033[15~", KEY_F(5)},      {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},      {"\033[19~", KEY_F(8)},      {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)},
    // Shift-F1, Shift-F2 (xterm style and older forms).
    {"\033[1;2P", KEY_F(13)},    {"\033[1;2Q", KEY_F(14)},    {"\033O2P", KEY_F(13)},
    {"\033O2Q", KEY_F(14)},      {"\033[11;2~", KEY_F(13)},   {"\033[12;2~", KEY_F(14)},
    // Alt-F1 .. Alt-F10 (xterm style, meta variants and older forms).
    {"\033[1;3P", KEY_F(49)},    {"\033[1;3Q", KEY_F(50)},    {"\033[1;3R", KEY_F(51)},
    {"\033[1;3S", KEY_F(52)},    {"\033[15;3~", KEY_F(53)},   {"\033[17;3~", KEY_F(54)},
    {"\033[18;3~", KEY_F(55)},   {"\033[19;3~", KEY_F(56)},   {"\033[20;3~", KEY_F(57)},
    {"\033[21;3~", KEY_F(58)},   {"\033[1;9P", KEY_F(49)},    {"\033[1;9Q", KEY_F(50)},
    {"\033O3P", KEY_F(49)},      {"\033O3Q", KEY_F(50)},      {"\033[11;3~", KEY_F(49)},
    {"\033[12;3~", KEY_F(50)},
};

}  // namespace

// xterm's numbering of modified function keys: F13-F24 with Shift, F25-F36 with Ctrl, F49-F60
// with Alt.
std::optional<BiosKey> BiosKeyOfCursesKey(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) return BiosKey{0, uint8_t(59 + code - KEY_F(1))};
  if (code == KEY_F(11) || code == KEY_F(13)) return kAltF1;  // the alternatives to Alt-F1
  if (code == KEY_F(12) || code == KEY_F(14)) return kAltF2;  // and Alt-F2
  if (code >= KEY_F(15) && code <= KEY_F(22)) return BiosKey{0, uint8_t(86 + code - KEY_F(15))};
  if (code >= KEY_F(25) && code <= KEY_F(34)) return BiosKey{0, uint8_t(94 + code - KEY_F(25))};
  if (code >= KEY_F(49) && code <= KEY_F(58)) return BiosKey{0, uint8_t(104 + code - KEY_F(49))};
  switch (code) {
    case KEY_UP: return BiosKey{0, 72};
    case KEY_DOWN: return BiosKey{0, 80};
    case KEY_LEFT: return BiosKey{0, 75};
    case KEY_RIGHT: return BiosKey{0, 77};
    case KEY_HOME:
    case KEY_A1: return BiosKey{0, 71};
    case KEY_END:
    case KEY_C1:
    case KEY_LL: return BiosKey{0, 79};
    case KEY_PPAGE:
    case KEY_A3: return BiosKey{0, 73};
    case KEY_NPAGE:
    case KEY_C3: return BiosKey{0, 81};
    case KEY_IC: return BiosKey{0, 82};
    case KEY_DC: return BiosKey{0, 83};
    case KEY_BTAB: return BiosKey{0, 15};
    case KEY_BACKSPACE: return kBackspace;
    case KEY_ENTER: return kEnter;
    default: return std::nullopt;
  }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Colours: the PC's colour numbers in the order of the ANSI palette.

constexpr short kAnsiOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourDepth { None, Eight, Sixteen };

// ---------------------------------------------------------------------------------------------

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
  void RenderTooSmall();
  void RenderText();
  void RenderGraphics();
  void CellStyle(uint8_t attribute, bool mono, attr_t& attributes, short& pair) const;
  void ShowCursor(bool visible);
  // Colour pair of a foreground and background; light grey on black is pair 0, the terminal's
  // own, so that 64 pairs are enough for eight colours and 128 for sixteen.
  short PairOf(int fg, int bg) const {
    return short(bg * (colours_ == ColourDepth::Sixteen ? 16 : 8) + (fg ^ 7));
  }

  SCREEN* screen_ = nullptr;
  bool utf8_ = false;
  ColourDepth colours_ = ColourDepth::None;
  KeyScriptPlayer player_;
  bool scripted_ = false;
  std::deque<BiosKey> typed_;  // real key presses not yet in the BIOS buffer
  uint64_t renderedGeneration_ = 0;
  bool resized_ = true;
  bool inputWaiting_ = true;
  int cursorShown_ = -1;
  unsigned fastPolls_ = 0;
  WallClock::time_point lastRender_{};
  WallClock::time_point lastInput_{};
};

TerminalFrontEnd::TerminalFrontEnd(std::vector<KeyScriptItem> script)
    : player_(script), scripted_(!script.empty()) {
  // With audio piped into standard input (an SDR program), the keys come from the terminal
  // the program runs in.
  g_keyboardFd = STDIN_FILENO;
  FILE* keyboard = stdin;
  if (!isatty(STDIN_FILENO)) {
    g_keyboardFd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    keyboard = g_keyboardFd >= 0 ? fdopen(g_keyboardFd, "r") : nullptr;
    if (keyboard == nullptr) g_keyboardFd = -1;
  }
  if (g_keyboardFd < 0 || !isatty(g_keyboardFd) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("the output must be a terminal, with a keyboard (or use --headless)");
  // Only the character type follows the user's locale: numbers on the screens keep their
  // decimal point whatever the locale's number format says.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  g_haveSavedModes = tcgetattr(g_keyboardFd, &g_savedModes) == 0;
  screen_ = newterm(nullptr, stdout, keyboard);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type '") + (term ? term : "") + "'");
  }
  set_term(screen_);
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

  cbreak();  // Ctrl-C stays a signal, so it always gets the user out
  noecho();
  nonl();
  // Ctrl-S and Ctrl-Q are keys, not flow control that would freeze the screen.
  struct termios modes;
  if (tcgetattr(g_keyboardFd, &modes) == 0) {
    modes.c_iflag &= tcflag_t(~(IXON | IXOFF));
    tcsetattr(g_keyboardFd, TCSANOW, &modes);
    def_prog_mode();
  }
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  for (const auto& extra : kExtraSequences) define_key(extra.sequence, extra.key);
  if (has_colors()) {
    start_color();
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colours_ = ColourDepth::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = ColourDepth::Eight;
    }
    const int foregrounds = colours_ == ColourDepth::Sixteen ? 16 : 8;
    if (colours_ != ColourDepth::None) {
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < foregrounds; ++fg)
          if (const short pair = PairOf(fg, bg); pair != 0)
            init_pair(pair, short(kAnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0)), kAnsiOfPc[bg]);
    }
  }
  // Sound libraries report on stderr while they run; that must not scribble over the screen.
  g_savedStderr = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  Render();
}

TerminalFrontEnd::~TerminalFrontEnd() {
  if (g_cursesActive.exchange(false)) {
    endwin();
    RestoreStderr();
  }
  if (screen_ != nullptr) delscreen(screen_);
  std::set_terminate(g_previousTerminate);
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
  struct pollfd input {g_keyboardFd, POLLIN, 0};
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
  erase();
  if (COLS < kColumns || LINES < kRows) {
    RenderTooSmall();
  } else if (GraphicsOnScreen()) {
    RenderGraphics();
  } else {
    RenderText();
  }
  refresh();
}

void TerminalFrontEnd::ShowCursor(bool visible) {
  if (cursorShown_ == int(visible)) return;
  cursorShown_ = int(visible);
  curs_set(visible ? 1 : 0);
}

void TerminalFrontEnd::RenderTooSmall() {
  ShowCursor(false);
  // Short lines, so that the request is whole in a terminal of 40 columns.
  const std::string lines[] = {"TALVO needs a terminal of", "at least 80 x 25 characters.",
                               "This one is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ":",
                               "please make it larger.", "(The program keeps running.)"};
  const int top = LINES / 2 - 2;
  for (int i = 0; i < 5; ++i) {
    const std::string& text = lines[i];
    const int width = int(text.size()) < COLS ? int(text.size()) : COLS;
    mvaddnstr(top + i < 0 ? 0 : top + i, (COLS - width) / 2, text.c_str(), width);
  }
}

// Colour text: low nibble foreground, bits 4-6 background, bit 7 blink. Monochrome text: the
// MDA meanings (70h inverse, foreground 1 underlined, bit 3 bright, 00h and 77h's relatives
// with no foreground invisible).
void TerminalFrontEnd::CellStyle(uint8_t attribute, bool mono, attr_t& attributes, short& pair) const {
  attributes = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  if (mono) {
    pair = 0;  // light grey on black
    if ((fg & 7) == 0 && bg != 0) attributes |= A_REVERSE;
    if ((fg & 7) == 1) attributes |= A_UNDERLINE;
    if (fg & 8) attributes |= A_BOLD;
    return;
  }
  switch (colours_) {
    case ColourDepth::Sixteen:
      pair = PairOf(fg, bg);
      break;
    case ColourDepth::Eight:
      pair = PairOf(fg & 7, bg);
      if (fg & 8) attributes |= A_BOLD;
      break;
    case ColourDepth::None:
      pair = 0;
      if (bg > (fg & 7)) attributes |= A_REVERSE;
      if (fg & 8) attributes |= A_BOLD;
      break;
  }
}

void TerminalFrontEnd::RenderText() {
  const uint16_t segment = machine::TextSegment();
  const bool mono = machine::CurrentDisplayMode() == machine::DisplayMode::MonoText;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const uint16_t offset = uint16_t((row * kColumns + column) * 2);
      const uint8_t ch = machine::VideoPeek(segment, offset);
      const uint8_t attribute = machine::VideoPeek(segment, uint16_t(offset + 1));
      attr_t attributes;
      short pair;
      CellStyle(attribute, mono, attributes, pair);
      wchar_t text[2] = {wchar_t(utf8_ ? Cp437ToUnicode(ch) : char32_t(uint8_t(Cp437ToAscii(ch)))), 0};
      if (mono && (attribute & 0x77) == 0) text[0] = L' ';
      cchar_t cell;
      setcchar(&cell, text, attributes, pair, nullptr);
      mvadd_wch(row, column, &cell);
    }
  }
  const machine::CursorPosition cursor = machine::BiosCursor();
  ShowCursor(true);
  move(cursor.row, cursor.column);
}

void TerminalFrontEnd::RenderGraphics() {
  ShowCursor(false);
  Bitmap bitmap = ScreenBitmap();
  const std::vector<GraphicsLabel> labels = TakeLabels(bitmap);
  // On a terminal too narrow for the Hercules card's 720 pixels, show the 640-pixel drawing area
  // centred in it (the displays never draw outside it), so that labels map onto whole cells.
  int firstX = 0, width = bitmap.width;
  if (bitmap.width == 720 && COLS * 2 < 720) firstX = 40, width = 640;
  const int dotsX = COLS * 2 < width ? COLS * 2 : width;
  const int dotsY = LINES * 4 < bitmap.height ? LINES * 4 : bitmap.height;
  const int cellsX = (dotsX + 1) / 2, cellsY = (dotsY + 3) / 4;
  const int left = (COLS - cellsX) / 2, top = (LINES - cellsY) / 2;
  const std::vector<uint8_t> cells = BrailleCells(bitmap, firstX, width, dotsX, dotsY);
  attr_t attributes;
  short pair;
  CellStyle(0x0F, false, attributes, pair);
  attrset(attributes | COLOR_PAIR(pair));
  for (int cy = 0; cy < cellsY; ++cy) {
    for (int cx = 0; cx < cellsX; ++cx) {
      const uint8_t dots = cells[size_t(cy) * size_t(cellsX) + size_t(cx)];
      if (dots == 0) continue;
      if (utf8_) {
        const wchar_t text[2] = {wchar_t(0x2800 + dots), 0};
        mvaddwstr(top + cy, left + cx, text);
      } else {
        const bool upper = dots & 0x1B, lower = dots & 0xE4;
        mvaddch(top + cy, left + cx, upper && lower ? ':' : upper ? '\'' : '.');
      }
    }
  }
  for (const GraphicsLabel& label : labels) {
    const int x = label.x - firstX;
    if (x < 0 || x >= width) continue;
    const int column = left + (x * dotsX / width) / 2;
    const int row = top + ((label.y + 4) * dotsY / bitmap.height) / 4;
    const int room = COLS - column;
    if (room > 0) mvaddnstr(row, column, label.text.c_str(), int(label.text.size()) < room ? int(label.text.size()) : room);
  }
  attrset(A_NORMAL);
}

}  // namespace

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

std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options& options) {
  return CreateTerminalFrontEnd(options, options.keys.empty() ? std::vector<KeyScriptItem>{}
                                                              : LoadKeyScript(options.keys));
}

std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options&,
                                                          std::vector<KeyScriptItem> script) {
  return std::make_unique<TerminalFrontEnd>(std::move(script));
}

}  // namespace host

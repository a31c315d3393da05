// NAVTEX messages from the decoded text of a SITOR-B broadcast.
//
// A NAVTEX message runs from "ZCZC B1B2B3B4" to "NNNN": B1 is the station's letter, B2 the
// subject's letter, B3B4 the message's number. `NavtexMessages` takes the decoded characters one
// by one and writes each message to its own file, DIR/B1B2B3B4.txt (e.g. DIR/SA42.txt):
//
//   Received: 2021-11-06 20:40:12 UTC
//   Status: whole
//   Lost characters: 0
//
//   ZCZC SA42
//   ... the message as received, LF line ends ...
//   NNNN
//
// Status is "whole" (it ended with NNNN and at most 4 % of its characters were lost, shown as
// "_" where both copies of a character were damaged), "damaged" (NNNN, more lost) or
// "incomplete: ..." (it ended without NNNN: the signal was lost, or a new ZCZC began).
//
// A message already received whole (in this run, or a file in DIR that says so and was received
// within the last 72 hours, as numbers come round again) is neither written nor shown again
// when it is repeated. A copy that is not whole is written only when it is better than the one
// DIR already holds (whole over damaged over incomplete, then fewer lost characters), so a later
// worse copy never replaces a good file. Number 00 is the one kept for messages that must always
// come out: it is never suppressed.
//
// The header's letters come off the air: a file name is made only of checked letters and digits.
// A message whose header is damaged goes to DIR/unknown-YYYYMMDD-HHMMSS.txt (a new name each
// time) and is never suppressed or filtered.
//
// Station and subject selection: messages of other stations or subjects are neither written nor
// shown; subjects A (navigational warnings), B (meteorological warnings), D (search and rescue)
// and L (further navigational warnings) are always selected.
#pragma once
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace host {

struct NavtexOptions {
  std::string dir;       // where message files go; empty: NAVTEX messages off
  std::string stations;  // selected station letters, upper case; empty: all
  std::string subjects;  // selected subject letters, upper case; empty: all
};

// Adds --navtex DIR, --navtex-stations SPEC and --navtex-subjects SPEC. A SPEC is a list of
// letters and ranges ("SEA", "s,e", "A-F"); a bad SPEC is a parse error (a usage error). The
// letters are stored upper case, sorted, without repeats; A, B, D and L join every subject list.
void AddNavtexOptions(CLI::App& app, NavtexOptions& options);
// The letters of a SPEC, or nothing when it is not one.
std::optional<std::string> ParseNavtexLetters(std::string_view spec);
// Makes DIR when it is missing (one level); "" when it can take message files, else the reason.
std::string PrepareNavtexDirectory(const std::string& dir);

struct NavtexHeader {
  char station = 0;  // B1, A-Z
  char subject = 0;  // B2, A-Z
  int number = 0;    // B3B4, 0-99
  std::string Id() const;  // "SA42"
};
// The header after ZCZC ("SA42", spaces around it allowed), or nothing when it is damaged.
std::optional<NavtexHeader> ParseNavtexHeader(std::string_view text);

class NavtexMessages {
 public:
  using Clock = std::function<std::time_t()>;
  // `log` (may be null) gets one line per message written or dropped, and every write failure.
  NavtexMessages(NavtexOptions options, Clock clock, std::ostream* log);

  // One decoded character (CR, LF or CR LF end a line). Returns what to show for it now: the
  // character itself; nothing while a possible ZCZC and its header are held back, or inside a
  // message that is not shown; or held characters released together.
  std::string Receive(char c);
  // The signal is lost or the input has ended: a message in progress is kept, incomplete.
  // Returns held characters that are now shown.
  std::string SignalLost();

  int Written() const { return written_; }
  int Suppressed() const { return suppressed_; }
  int WriteFailures() const { return writeFailures_; }

 private:
  enum class State { Outside, Header, Body };
  struct Copy {
    int rank = 0;  // 0 whole, 1 damaged, 2 incomplete
    int lost = 0;
    std::time_t received = 0;
  };

  std::string Process(char c);
  void StartMessage();
  void HeaderEnded();
  void AppendToBody(char c);
  void EndMessage(bool sawEnd, const char* incompleteReason);
  std::optional<Copy> PreviousCopy(const std::string& id);
  bool WriteFile(const std::string& name, const std::string& text);
  void Log(const std::string& line);

  NavtexOptions options_;
  Clock clock_;
  std::ostream* log_;

  State state_ = State::Outside;
  std::string held_;        // characters not yet shown (a possible ZCZC, a pending header)
  int zczcMatched_ = 0;     // characters of "ZCZC" matched so far
  int nnnnMatched_ = 0;     // characters of "NNNN" matched so far
  bool afterCr_ = false;    // the last character was CR: an LF after it ends no new line
  bool dropLineEnd_ = false;  // after a message not shown: its NNNN's line end is not shown either

  // The message in progress.
  std::string headerLine_;
  std::optional<NavtexHeader> header_;
  std::string body_;        // LF line ends
  bool bodyAfterCr_ = false;
  std::time_t received_ = 0;
  bool shown_ = true;   // its characters are shown
  bool stored_ = true;  // it goes to a file when it ends

  std::map<std::string, Copy> copies_;  // the best copy of each message seen in this run
  int written_ = 0, suppressed_ = 0, writeFailures_ = 0;
};

}  // namespace host

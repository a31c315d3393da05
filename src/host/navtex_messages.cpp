/*
 * Splits a stream of NAVTEX characters into messages, hands back the characters to show and stores
 * wanted messages in files. Process goes from Outside to Header at ZCZC, to Body when the header
 * line ends, and back at NNNN; a new ZCZC or SignalLost ends a message early. Characters whose
 * fate is still open wait in held_. HeaderEnded decides from the selected letters and earlier
 * copies whether a message is shown and stored. EndMessage then grades the text and, for a number
 * other than 00, writes it only if it beats the copy kept.
 */
#include "host/navtex_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/cp437.h"

namespace host {

namespace {

constexpr std::string_view kStart = "ZCZC";
constexpr char kEndLetter = 'N';  // the end is NNNN
constexpr int kEndLength = 4;
constexpr std::string_view kAlwaysSelectedSubjects = "ABDL";
// Longer than any header line: a start without a line end after it has a damaged header.
constexpr size_t kLongestHeaderLine = 12;
// A file received longer ago than this is an older message whose number has come round again.
constexpr std::time_t kRememberSeconds = 72 * 3600;
// Ranks of a copy, best first: EndMessage compares them with <, so their order matters.
constexpr int kWhole = 0, kDamaged = 1, kIncomplete = 2;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string FormatTime(std::time_t t, const char* format) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  // The longest format used here gives 23 characters and a terminator.
  char text[40];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

std::optional<std::time_t> ParseReceivedTime(const std::string& text) {
  std::tm parts{};
  char zone[4] = {};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %3s", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, zone) != 7 ||
      std::string_view(zone) != "UTC")
    return std::nullopt;
  // tm counts years from 1900 and months from 0, so year 2000 becomes 100 and month 3 becomes 2.
  // timegm reads the parts as UTC, matching gmtime_r in FormatTime.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return timegm(&parts);
}

// The message's text without trailing blank lines, ending in one line end.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text + "\n";
}

}  // namespace

// Gives capitals, sorted and each once: "sea, a-c" becomes "ABCES". HeaderEnded reads an empty
// list as no restriction, so a list without a letter, such as a lone comma, is refused instead of
// selecting everything.
std::optional<std::string> ParseNavtexLetters(std::string_view spec) {
  std::string letters;
  auto letterAt = [&](size_t i) -> char {
    if (i >= spec.size()) return 0;
    const char c = char(std::toupper(static_cast<unsigned char>(spec[i])));
    return c >= 'A' && c <= 'Z' ? c : 0;
  };
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == ',' || spec[i] == ' ') continue;
    const char first = letterAt(i);
    if (first == 0) return std::nullopt;
    char last = first;
    // A range needs a letter on both sides in rising order, so "A-" and "F-A" are refused. Moving
    // i on by two leaves it on the last letter, which the loop's own step then passes.
    if (i + 1 < spec.size() && spec[i + 1] == '-') {
      last = letterAt(i + 2);
      if (last == 0 || last < first) return std::nullopt;
      i += 2;
    }
    for (char c = first; c <= last; ++c) letters += c;
  }
  if (letters.empty()) return std::nullopt;
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  return letters;
}

void AddNavtexOptions(CLI::App& app, NavtexOptions& options) {
  CLI::Option* dir = app.add_option("--navtex", options.dir,
                                    "write each NAVTEX message to its own file in DIR (SA42.txt), "
                                    "repeats of a message received whole left out")
                         ->type_name("DIR");
  auto letters = [](bool subjects) {
    return CLI::Validator(
        [subjects](std::string& value) -> std::string {
          // CLI11 takes an empty return as success and other text as the error message. The value
          // is changed in place, so the options receive the sorted letters and not what the user
          // typed.
          std::optional<std::string> parsed = ParseNavtexLetters(value);
          if (!parsed) return "'" + value + "' is not a list of letters A-Z (such as SEA or A-F)";
          if (subjects) {
            *parsed += kAlwaysSelectedSubjects;
            // Parsing again sorts the joined list and removes doubles: "DE" becomes "DEABDL", then
            // "ABDEL".
            parsed = ParseNavtexLetters(*parsed);
          }
          value = *parsed;
          return {};
        },
        "");
  };
  app.add_option("--navtex-stations", options.stations,
                 "NAVTEX: only these stations' messages (letters B1, such as SE or A-F)")
      ->transform(letters(false))
      ->needs(dir)
      ->type_name("SPEC");
  app.add_option("--navtex-subjects", options.subjects,
                 "NAVTEX: only these subjects (letters B2); A, B, D and L are always kept")
      ->transform(letters(true))
      ->needs(dir)
      ->type_name("SPEC");
}

// Returns the error text, or an empty string when the directory can be used.
std::string PrepareNavtexDirectory(const std::string& dir) {
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) {
    // Only the last folder of the path is made; with its parent missing, mkdir fails. Because ||
    // stops early, errno still belongs to the call that failed when the message is built.
    if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0)
      return "cannot make the NAVTEX directory " + dir + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return "the NAVTEX directory " + dir + " is not a directory";
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return "cannot write in the NAVTEX directory " + dir + ": " + std::strerror(errno);
  return {};
}

std::string NavtexHeader::Id() const {
  // Number 7 gives "07". Two digits are enough because ParseNavtexHeader yields only 0 to 99.
  return {station, subject, char('0' + number / 10), char('0' + number % 10)};
}

std::optional<NavtexHeader> ParseNavtexHeader(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // This strict form also keeps slashes and dots out of the id, which EndMessage uses as a file
  // name.
  if (text.size() != 4 || !upper(text[0]) || !upper(text[1]) || !digit(text[2]) || !digit(text[3]))
    return std::nullopt;
  return NavtexHeader{text[0], text[1], (text[2] - '0') * 10 + (text[3] - '0')};
}

NavtexMessages::NavtexMessages(NavtexOptions options, Clock clock, std::ostream* log)
    : options_(std::move(options)), clock_(std::move(clock)), log_(log) {}

std::string NavtexMessages::Receive(char c) { return Process(c); }

std::string NavtexMessages::Process(char c) {
  std::string shown;
  if (state_ == State::Header) {
    held_ += c;
    // Without a line end, the thirteenth character ends the header. The ending character is left
    // out of headerLine_ but is in held_, so it still reaches the body and the screen.
    if (IsLineEnd(c) || headerLine_.size() >= kLongestHeaderLine) {
      HeaderEnded();
      if (shown_) shown.swap(held_);
      held_.clear();
    } else {
      headerLine_ += c;
    }
    return shown;
  }
  // The line ends that follow a message left out are swallowed too, so that it leaves no blank
  // lines behind. The first other character stops this.
  if (state_ == State::Outside && dropLineEnd_) {
    if (IsLineEnd(c)) return shown;
    dropLineEnd_ = false;
  }
  const bool inBody = state_ == State::Body;
  const bool showing = !inBody || shown_;

  // A possible start is held back until it is known, so that a message that is not to be shown
  // does not show its first letters.
  if (c == kStart[size_t(zczcMatched_)]) {
    held_ += c;
    if (++zczcMatched_ < int(kStart.size())) return shown;
    // The held ZCZC is not added to the old body. It stays in held_ and opens the new message's
    // text.
    if (inBody) EndMessage(false, "a new message began before NNNN");
    StartMessage();
    return shown;
  }
  // A false start: for "ZCX" the held Z and C are released before X is handled. They also break a
  // run of N, so "NNZNN" does not end the message.
  if (zczcMatched_ > 0) {
    for (char h : held_) {
      if (inBody) AppendToBody(h);
      if (showing) shown += h;
    }
    held_.clear();
    zczcMatched_ = 0;
    nnnnMatched_ = 0;
    // The character that broke the match may open a start itself, as the second Z of "ZZCZC" does.
    // No longer tail of a failed match can begin ZCZC, so going back one letter is enough.
    if (c == kStart[0]) {
      held_ += c;
      zczcMatched_ = 1;
      return shown;
    }
  }
  if (showing) shown += c;
  if (!inBody) return shown;
  AppendToBody(c);
  nnnnMatched_ = c == kEndLetter ? nnnnMatched_ + 1 : 0;
  if (nnnnMatched_ == kEndLength) {
    EndMessage(true, nullptr);
    dropLineEnd_ = !shown_;
  }
  return shown;
}

std::string NavtexMessages::SignalLost() {
  std::string shown;
  if (state_ == State::Header) {
    // A header cut short is judged as if its line had ended. That sets the state to Body, so the
    // next block closes the message as incomplete.
    HeaderEnded();
    if (shown_) shown.swap(held_);
    held_.clear();
  }
  if (state_ == State::Body) {
    for (char h : held_) {
      AppendToBody(h);
      if (shown_) shown += h;
    }
    held_.clear();
    EndMessage(false, "the signal was lost before NNNN");
  }
  // Outside a message, these are the letters of a start that never completed, so they are shown as
  // ordinary text.
  shown += held_;
  held_.clear();
  zczcMatched_ = 0;
  return shown;
}

void NavtexMessages::StartMessage() {
  state_ = State::Header;
  zczcMatched_ = 0;
  nnnnMatched_ = 0;
  headerLine_.clear();
  header_.reset();
  // The time of the start, not of the end, goes into the file and into the name used for a damaged
  // header.
  received_ = clock_();
}

void NavtexMessages::HeaderEnded() {
  state_ = State::Body;
  header_ = ParseNavtexHeader(headerLine_);
  shown_ = stored_ = true;
  body_.clear();
  bodyAfterCr_ = false;
  // held_ has ZCZC and the header line at this point, so the stored text begins with them.
  for (char h : held_) AppendToBody(h);
  // A damaged header cannot be compared with the selections or with earlier copies, so its message
  // is both shown and stored.
  if (!header_) return;
  const std::string id = header_->Id();
  const bool stationSelected = options_.stations.empty() ||
                               options_.stations.find(header_->station) != std::string::npos;
  const bool subjectSelected = options_.subjects.empty() ||
                               options_.subjects.find(header_->subject) != std::string::npos ||
                               kAlwaysSelectedSubjects.find(header_->subject) != std::string::npos;
  if (!stationSelected || !subjectSelected) {
    shown_ = stored_ = false;
    ++suppressed_;
    Log(id + ": " + (stationSelected ? "subject" : "station") + " not selected, left out");
    return;
  }
  // Number 00 skips the comparison with earlier copies here and in EndMessage, so a later message
  // with the same id is shown and overwrites the file.
  if (header_->number == 0) return;
  const std::optional<Copy> previous = PreviousCopy(id);
  // A damaged or incomplete earlier copy suppresses nothing: the repeat is shown, and EndMessage
  // decides whether it is worth writing.
  if (previous && previous->rank == kWhole) {
    shown_ = stored_ = false;
    ++suppressed_;
    Log(id + ": repeat of a message received whole, left out");
  }
}

// CR, LF and CR LF each give one line end, which is why the last CR is remembered across calls.
// Other control characters are dropped. The cast comes first because a plain char above 127 may be
// negative.
void NavtexMessages::AppendToBody(char c) {
  const bool afterCr = bodyAfterCr_;
  bodyAfterCr_ = c == '\r';
  if (c == '\r' || (c == '\n' && !afterCr)) {
    body_ += '\n';
  } else if (static_cast<unsigned char>(c) >= 128) {
    body_ += Cp437ToUtf8(static_cast<unsigned char>(c));
  } else if (c >= ' ' && c < 127) {
    body_ += c;
  }
}

void NavtexMessages::EndMessage(bool sawEnd, const char* incompleteReason) {
  state_ = State::Outside;
  nnnnMatched_ = 0;
  if (!stored_) return;
  const std::string text = Trimmed(body_);
  const int lost = int(std::count(text.begin(), text.end(), '_'));
  const int characters = int(text.size() - size_t(std::count(text.begin(), text.end(), '\n')));
  // Whole allows one lost character, received as '_', in 25: 4 lost of 100 is still whole, 5 is
  // damaged. incompleteReason may be null only when sawEnd is true, since it is read only for an
  // incomplete message.
  const int rank = !sawEnd ? kIncomplete : lost * 25 <= characters ? kWhole : kDamaged;
  const std::string status = rank == kWhole      ? "whole"
                             : rank == kDamaged ? "damaged"
                                                : std::string("incomplete: ") + incompleteReason;
  std::string name;
  if (header_) {
    const std::string id = header_->Id();
    if (header_->number != 0) {
      const std::optional<Copy> previous = PreviousCopy(id);
      // Rank decides first, then the number lost. Over a damaged copy with 9 lost, another damaged
      // one needs 8 or fewer, and an incomplete one is never written.
      if (previous && (previous->rank < rank || (previous->rank == rank && previous->lost <= lost))) {
        Log(id + ": " + status + ", no better than the copy kept, not written");
        return;
      }
    }
    name = id + ".txt";
  } else {
    // A new name each time: the header cannot tell one message from another.
    const std::string stem = "unknown-" + FormatTime(received_, "%Y%m%d-%H%M%S");
    struct stat info;
    name = stem + ".txt";
    // Two such messages within one second would share a name, so the second gets "-2", the next
    // "-3".
    for (int n = 2; stat((options_.dir + "/" + name).c_str(), &info) == 0; ++n)
      name = stem + "-" + std::to_string(n) + ".txt";
  }
  const std::string file = "Received: " + FormatTime(received_, "%Y-%m-%d %H:%M:%S UTC") +
                           "\nStatus: " + status + "\nLost characters: " + std::to_string(lost) +
                           "\n\n" + text;
  // The copy is recorded only after the write succeeds. A failed write thus leaves the earlier
  // record in force, and a repeat gets another chance.
  if (!WriteFile(name, file)) return;
  ++written_;
  if (header_) copies_[header_->Id()] = Copy{rank, lost, received_};
  Log((header_ ? header_->Id() : std::string("message with a damaged header")) + ": " + status +
      ", written to " + options_.dir + "/" + name);
}

std::optional<NavtexMessages::Copy> NavtexMessages::PreviousCopy(const std::string& id) {
  if (auto known = copies_.find(id); known != copies_.end()) return known->second;
  // The file lets a new run recognise messages stored by an earlier one. The labels read below
  // must stay the same as those EndMessage writes.
  std::ifstream in(options_.dir + "/" + id + ".txt");
  if (!in) return std::nullopt;
  // A file of another form counts as the worst copy: any received copy replaces it.
  Copy copy{kIncomplete, INT_MAX, 0};
  std::string line;
  std::optional<std::time_t> received;
  // Reading stops at the blank line before the message, so text in the message that looks like a
  // status line has no effect.
  while (std::getline(in, line) && !line.empty()) {
    if (line.rfind("Received: ", 0) == 0) received = ParseReceivedTime(line.substr(10));
    if (line == "Status: whole") copy.rank = kWhole;
    if (line == "Status: damaged") copy.rank = kDamaged;
    if (line.rfind("Lost characters: ", 0) == 0) copy.lost = std::atoi(line.c_str() + 17);
  }
  if (!received) return Copy{kIncomplete, INT_MAX, 0};
  // With an old file treated as no copy, the new message is shown and overwrites it, even if the
  // old one was whole.
  if (clock_() - *received > kRememberSeconds) return std::nullopt;
  copy.received = *received;
  copies_[id] = copy;
  return copy;
}

// Through a temporary file renamed into place, so that a reader never sees half a message and a
// failed write leaves the older copy as it was.
bool NavtexMessages::WriteFile(const std::string& name, const std::string& text) {
  const std::string target = options_.dir + "/" + name;
  // The temporary file is in the target's own directory because rename cannot cross file systems.
  std::string temporary = options_.dir + "/.navtex-XXXXXX";
  const int fd = mkstemp(temporary.data());
  bool ok = fd >= 0;
  int error = errno;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += size_t(n);
    else error = errno;
  }
  // close runs even after a failed write, and the first error is the one kept. A failing close
  // counts as a failed write, since some file systems report write errors only then.
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // mkstemp creates the file for its owner alone, so the mode is widened before the rename makes
  // it visible under its final name.
  if (ok && (fchmodat(AT_FDCWD, temporary.c_str(), 0644, 0) != 0 ||
             rename(temporary.c_str(), target.c_str()) != 0)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    // A negative fd means that no temporary file was made, so there is nothing to remove.
    if (fd >= 0) unlink(temporary.c_str());
    ++writeFailures_;
    Log("cannot write " + target + ": " + std::strerror(error));
  }
  return ok;
}

void NavtexMessages::Log(const std::string& line) {
  if (log_) *log_ << "talvo: navtex: " << line << "\n" << std::flush;
}

}  // namespace host

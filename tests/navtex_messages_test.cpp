// NAVTEX messages: headers, one file per message, repeats, selection, incomplete messages and
// file names made only of checked header letters.
#include "host/navtex_messages.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, and with it an empty directory, a clock and a log of its own, so
// no file of one test can suppress a message in another.
class NavtexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string; dir_ is
    // set only once the directory exists.
    std::string pattern = (fs::temp_directory_path() / "talvo-navtex-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The clock lambda reads now_ through `this` at each call, so moving now_ moves the time of
  // receivers already made. The receiver also holds a pointer to log_ and must not outlive the
  // fixture.
  std::unique_ptr<host::NavtexMessages> Receiver(std::string stations = {}, std::string subjects = {}) {
    return std::make_unique<host::NavtexMessages>(host::NavtexOptions{dir_, stations, subjects},
                                                  [this] { return now_; }, &log_);
  }
  // Feeds `text` as the AMTOR decoder delivers it (CR LF line ends); returns what is shown.
  static std::string Feed(host::NavtexMessages& navtex, const std::string& text) {
    // Sums up what each call returns: "A\n" makes three calls, for A, CR and LF. Text the receiver
    // still holds back at the end is not in the result, which is why tests of unfinished messages
    // add SignalLost().
    std::string shown;
    for (char c : text) {
      if (c == '\n') shown += navtex.Receive('\r');
      shown += navtex.Receive(c);
    }
    return shown;
  }
  // A set, because directory_iterator gives its entries in no fixed order.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
  // A file that does not exist reads as an empty string, so Body() and Status() are then empty too
  // and the comparison in the test fails.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The message text of a file: what follows the first blank line.
  std::string Body(const std::string& name) const {
    const std::string text = Read(name);
    const size_t blank = text.find("\n\n");
    // Without the npos check, npos + 2 would wrap round to 1 and nearly the whole file would pass
    // for the message text.
    return blank == std::string::npos ? std::string() : text.substr(blank + 2);
  }
  std::string Status(const std::string& name) const {
    std::smatch match;
    // The match holds iterators into this string, so it must be a named variable that lives until
    // match[1] has been copied out.
    const std::string text = Read(name);
    return std::regex_search(text, match, std::regex("Status: ([^\n]*)")) ? match[1].str() : "";
  }
  // The search goes on one character after each hit, so overlapping hits count: "NNNNN" holds
  // "NNNN" twice.
  static int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  }

  std::string dir_;
  // The Received line and the unknown-... file names expected below spell out this moment; change
  // them together.
  std::time_t now_ = 1636231212;  // 2021-11-06 20:40:12 UTC
  std::ostringstream log_;
};

// The id goes in unchecked, so tests can pass damaged headers. Line ends are plain LF here; Feed()
// adds the CR.
std::string Message(const std::string& id, const std::string& text = "WIND NW 5\nSEA 2 M") {
  return "ZCZC " + id + "\n" + text + "\nNNNN\n";
}

// Expects `parsed` to hold `expected`, or nothing when `expected` is null.
void ExpectParsed(const std::optional<std::string>& parsed, const char* expected, const char* input) {
  if (expected == nullptr) {
    EXPECT_FALSE(parsed) << "'" << input << "' gave " << parsed.value_or("");
  } else {
    EXPECT_EQ(parsed.value_or("<nothing>"), expected) << "'" << input << "'";
  }
}

// Spaces around the header are dropped, but one inside it damages it, and small letters are
// refused. The last case is four bytes long like a good header, yet its last two bytes are one
// UTF-8 letter, not digits.
TEST(NavtexHeader, OnlyTwoLettersAndTwoDigits) {
  struct Case {
    const char* text;
    const char* id;  // nullptr: damaged
  } cases[] = {
      {"SA42", "SA42"}, {" EE39  ", "EE39"}, {"ZZ00", "ZZ00"}, {"E_39", nullptr}, {"EE3", nullptr},
      {"EE399", nullptr}, {"ee39", nullptr}, {"1A42", nullptr}, {"S A42", nullptr}, {"", nullptr},
      {"../A", nullptr}, {"A/42", nullptr}, {"SA4.", nullptr}, {"SA\xC3\x8B", nullptr},
  };
  for (const Case& c : cases) {
    const auto header = host::ParseNavtexHeader(c.text);
    ExpectParsed(header ? std::optional(header->Id()) : std::nullopt, c.id, c.text);
  }
}

// Letters come out in capitals, sorted and without duplicates, and ranges include both ends:
// "A-C,x" gives ABCX. An empty spec or a backward range gives no result, not an empty list.
TEST(NavtexLetters, SpecsAndBadSpecs) {
  struct Case {
    const char* spec;
    const char* letters;  // nullptr: not a spec
  } cases[] = {
      {"sea", "AES"}, {"A-C,x", "ABCX"}, {"E, E", "E"}, {"Z-Z", "Z"}, {"", nullptr}, {",", nullptr},
      {"A-", nullptr}, {"C-A", nullptr}, {"1", nullptr}, {"A;B", nullptr}, {"-A", nullptr},
  };
  for (const Case& c : cases) ExpectParsed(host::ParseNavtexLetters(c.spec), c.letters, c.spec);
}

TEST(NavtexOptions, ParsedWithTheAlwaysKeptSubjectsAndCheckedSpecs) {
  auto parse = [](std::vector<std::string> args, host::NavtexOptions& options) {
    CLI::App app;
    host::AddNavtexOptions(app, options);
    // CLI11 takes a vector of arguments last one first, so the natural order used in the calls is
    // turned round here.
    std::reverse(args.begin(), args.end());
    app.parse(args);
  };
  host::NavtexOptions options;
  parse({"--navtex", "out", "--navtex-stations", "s,e", "--navtex-subjects", "e"}, options);
  EXPECT_EQ(options.dir, "out");
  EXPECT_EQ(options.stations, "ES");
  // The single "e" becomes E and is merged in order with the subjects A, B, D and L.
  EXPECT_EQ(options.subjects, "ABDEL");
  host::NavtexOptions bad;
  EXPECT_THROW(parse({"--navtex", "out", "--navtex-subjects", "E;F"}, bad), CLI::ParseError);
  EXPECT_THROW(parse({"--navtex-stations", "S"}, bad), CLI::ParseError);  // needs --navtex
}

// The reference transcript of the Mondolfo recording: one message, cut off before NNNN, whose
// file holds the transcript's message text unchanged; everything stays shown.
TEST_F(NavtexTest, MondolfoTranscriptGivesOneFileIdenticalToIt) {
  // The environment variable takes precedence over the directory compiled in; without the
  // transcript the test is skipped, not failed.
  const char* recordings = std::getenv("TALVO_RECORDINGS_DIR");
  std::ifstream in(std::string(recordings ? recordings : TALVO_RECORDINGS_DIR) +
                   "/navtex_mondolfo_518k_11025.ref.txt");
  if (!in) GTEST_SKIP() << "recordings not available";
  std::stringstream reference;
  reference << in.rdbuf();
  const std::string text = reference.str();
  auto navtex = Receiver();
  std::string shown = Feed(*navtex, text);
  // With no NNNN in the transcript, only this call closes the message and gets its file finished.
  shown += navtex->SignalLost();
  std::string expectedShown;
  for (char c : text) expectedShown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(shown, expectedShown);
  ASSERT_EQ(Files(), std::set<std::string>{"EE39.txt"});
  // Text ahead of ZCZC belongs to no message and is not expected in the file. The transcript must
  // contain ZCZC, or substr throws.
  std::string message = text.substr(text.find("ZCZC"));
  while (message.back() == '\n') message.pop_back();
  EXPECT_EQ(Body("EE39.txt"), message + "\n");
  EXPECT_EQ(Status("EE39.txt"), "incomplete: the signal was lost before NNNN");
  // The 34 characters are the label (10), date and time (19), " UTC" (4) and the line end, so this
  // must be the file's first line.
  EXPECT_EQ(Read("EE39.txt").substr(0, 34), "Received: 2021-11-06 20:40:12 UTC\n");
}

// Repeats: what is shown and what the file ends up holding. "_" is a character both of whose
// copies were damaged; the messages below have 29 characters, so one "_" is within 4 %.
TEST_F(NavtexTest, RepeatsOfAWholeMessageLeftOutBetterCopiesKept) {
  // One "_" in 29 characters is about 3.4 %, while the three in `damaged` are about 10 %. `cut`
  // breaks off in the middle of a line, where TB01 starts at once.
  const std::string whole = Message("SA42", "WIND NW 5\nSEA 2 M"), oneLost = Message("SA42", "WIND NW 5\nSEA _ M"),
                    damaged = Message("SA42", "W_ND N_ 5\nSEA _ M"),
                    cut = "ZCZC SA42\nWIND N" + Message("TB01");
  struct Case {
    const char* name;
    std::vector<std::string> sent;
    int shownSA42;            // times the SA42 header is shown
    const char* finalStatus;  // of SA42.txt
    const char* finalText;    // a line of SA42.txt's text
    // Both count all messages, TB01 included: "cut, then whole" writes the cut SA42, TB01 and the
    // whole SA42, hence 3. A second damaged copy is shown but counts as neither written nor
    // suppressed.
    int written, suppressed;
  } cases[] = {
      {"whole, then repeated twice", {whole, whole, whole}, 1, "whole", "SEA 2 M", 1, 2},
      {"a lost character is still whole", {oneLost, whole}, 1, "whole", "SEA _ M", 1, 1},
      {"damaged, then whole", {damaged, whole}, 2, "whole", "SEA 2 M", 2, 0},
      {"whole, then damaged", {whole, damaged}, 1, "whole", "SEA 2 M", 1, 1},
      {"damaged twice: the first kept", {damaged, damaged}, 2, "damaged", "W_ND", 1, 0},
      {"cut by a new message, then whole", {cut, whole}, 2, "whole", "SEA 2 M", 3, 0},
      {"whole, then cut: not written", {whole, cut}, 1, "whole", "SEA 2 M", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A whole SA42.txt left from the case before would suppress this case's messages.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    auto navtex = Receiver();
    std::string shown;
    for (const std::string& text : c.sent) shown += Feed(*navtex, "RYRY\n" + text);
    shown += navtex->SignalLost();
    EXPECT_EQ(Count(shown, "ZCZC SA42"), c.shownSA42);
    EXPECT_EQ(Count(shown, "RYRY"), int(c.sent.size()));  // text between messages always shows
    EXPECT_EQ(Status("SA42.txt"), c.finalStatus);
    EXPECT_NE(Body("SA42.txt").find(c.finalText), std::string::npos) << Body("SA42.txt");
    EXPECT_EQ(navtex->Written(), c.written);
    EXPECT_EQ(navtex->Suppressed(), c.suppressed);
  }
}

TEST_F(NavtexTest, AWholeFileInTheDirectorySuppressesRepeatsFor72Hours) {
  // This receiver is gone at the end of the statement, so the next one can know of SA42 only from
  // the file.
  Feed(*Receiver(), Message("SA42"));
  ASSERT_EQ(Status("SA42.txt"), "whole");
  now_ += 71 * 3600;
  auto later = Receiver();
  EXPECT_EQ(Feed(*later, Message("SA42")), "");
  EXPECT_EQ(later->Written(), 0);
  // Now 73 hours after the first copy but only 2 after the suppressed one: a suppressed repeat
  // does not start the 72 hours again.
  now_ += 2 * 3600;  // the number has come round again: a new message
  auto muchLater = Receiver();
  EXPECT_NE(Feed(*muchLater, Message("SA42", "NEW TEXT")).find("NEW TEXT"), std::string::npos);
  EXPECT_NE(Body("SA42.txt").find("NEW TEXT"), std::string::npos);
}

TEST_F(NavtexTest, NumberZeroIsNeverSuppressed) {
  auto navtex = Receiver();
  // The two copies are identical; with a number such as 42 the second would be left out.
  const std::string shown = Feed(*navtex, Message("SA00") + Message("SA00"));
  EXPECT_EQ(Count(shown, "ZCZC SA00"), 2);
  EXPECT_EQ(navtex->Written(), 2);
}

// The first letter is the station, the second the subject, and an empty selection keeps
// everything. The always-kept subjects still need a selected station: with "S" alone, TD06 is
// dropped.
TEST_F(NavtexTest, StationAndSubjectSelectionKeepsABDL) {
  struct Case {
    const char* stations;
    const char* subjects;
    std::set<std::string> kept;
  } cases[] = {
      {"", "", {"SE12.txt", "SA01.txt", "TE05.txt", "SF03.txt", "SL04.txt", "TD06.txt"}},
      {"S", "", {"SE12.txt", "SA01.txt", "SF03.txt", "SL04.txt"}},
      {"", "E", {"SE12.txt", "SA01.txt", "TE05.txt", "SL04.txt", "TD06.txt"}},
      {"ST", "F", {"SA01.txt", "SF03.txt", "SL04.txt", "TD06.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stations) + " / " + c.subjects);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // The subjects go in without the option parser, which would add A, B, D and L itself, so this
    // shows that the receiver keeps them too.
    auto navtex = Receiver(c.stations, c.subjects);
    std::string shown;
    for (const char* id : {"SE12", "SA01", "TE05", "SF03", "SL04", "TD06"}) shown += Feed(*navtex, Message(id));
    EXPECT_EQ(Files(), c.kept);
    EXPECT_EQ(Count(shown, "ZCZC"), int(c.kept.size()));
    EXPECT_EQ(Count(shown, "NNNN"), int(c.kept.size()));
    EXPECT_EQ(Count(shown, "\r\n\r\n"), 0);  // a left-out message leaves no empty lines
  }
}

TEST_F(NavtexTest, MessagesWithoutNnnnAreKeptIncomplete) {
  struct Case {
    const char* name;
    std::string sent;
    bool signalLost;
    std::map<std::string, std::string> statusOf;
  } cases[] = {
      {"signal lost", "ZCZC SA42\nWIND NW 5\nSEA", true,
       {{"SA42.txt", "incomplete: the signal was lost before NNNN"}}},
      {"signal lost in the header", "ZCZC SA4", true, {}},
      {"a new message began", "ZCZC SA42\nWIND NW\n" + Message("SB07"), false,
       {{"SA42.txt", "incomplete: a new message began before NNNN"}, {"SB07.txt", "whole"}}},
      {"a new message on the same line", "ZCZC SA42\nWIND NW ZCZC SB07\nX\nNNNN", false,
       {{"SA42.txt", "incomplete: a new message began before NNNN"}, {"SB07.txt", "whole"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    auto navtex = Receiver();
    std::string shown = Feed(*navtex, c.sent);
    // The other cases must show everything without this call, even the last one, which ends right
    // after NNNN with no line end.
    if (c.signalLost) shown += navtex->SignalLost();
    std::string expectedShown;
    for (char ch : c.sent) expectedShown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(shown, expectedShown);  // nothing held back for good
    std::map<std::string, std::string> statusOf;
    for (const std::string& name : Files()) statusOf[name] = Status(name);
    // No header was completed, so this case has no id to expect a file name from; it checks the
    // one file's status and text instead.
    if (std::string(c.name) == "signal lost in the header") {
      // The header never ended: kept under a name of its own.
      ASSERT_EQ(statusOf.size(), 1u);
      EXPECT_EQ(statusOf.begin()->second, "incomplete: the signal was lost before NNNN");
      EXPECT_EQ(Body(statusOf.begin()->first), "ZCZC SA4\n");
    } else {
      EXPECT_EQ(statusOf, c.statusOf);
    }
  }
  // The interrupted message keeps its text up to where the new one began.
  EXPECT_EQ(Body("SA42.txt"), "ZCZC SA42\nWIND NW\n");
  // These files are left from the last case, since the directory is emptied only when a case
  // starts; that case must stay last. Its NNNN came without a line end, and the file gets one.
  EXPECT_EQ(Body("SB07.txt"), "ZCZC SB07\nX\nNNNN\n");
}

TEST_F(NavtexTest, FileNamesAreMadeOnlyOfCheckedHeaderLetters) {
  auto navtex = Receiver();
  // None of these is exactly two letters and two digits; "SA42 ZZ" is refused as a whole, not
  // shortened to SA42.
  for (const char* header : {"../../x", "/etc/pa", "SA4/", "S_42", "..", "SA42 ZZ", ""})
    Feed(*navtex, Message(header));
  Feed(*navtex, "ZCZC SA4" + std::string(20, '.') + "\nTEXT\nNNNN\n");  // no end of header
  EXPECT_EQ(navtex->Written(), 8);
  const std::set<std::string> files = Files();
  EXPECT_EQ(files.size(), 8u);  // one file each, nothing outside
  // The clock stands still, so all eight names carry the same time and differ only by the suffix,
  // for which one digit is enough.
  for (const std::string& name : files)
    EXPECT_TRUE(std::regex_match(name, std::regex("unknown-20211106-204012(-[0-9])?\\.txt"))) << name;
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "x"));
  // The first message fed gets the name without a suffix, and its damaged header is kept in the
  // text.
  EXPECT_NE(Body("unknown-20211106-204012.txt").find("ZCZC ../../x\n"), std::string::npos);
}

TEST_F(NavtexTest, StartsFoundAfterNoiseAndFalseStarts) {
  auto navtex = Receiver();
  // In ZCZCZC the first four letters already count as the start, leaving "ZC SA42" as a damaged
  // header, hence the unknown file. In ZZCZC the second Z must be taken as a new beginning, or
  // SB01 would be missed.
  const std::string sent = "_RY ZCZCZC SA42\nA\nNNNN\nZCZ ZZCZC SB01\nB\nNNNN\n";
  const std::string shown = Feed(*navtex, sent);
  EXPECT_EQ(Files(), (std::set<std::string>{"SB01.txt", "unknown-20211106-204012.txt"}));
  EXPECT_EQ(Body("SB01.txt"), "ZCZC SB01\nB\nNNNN\n");
  EXPECT_EQ(Count(shown, "\r"), Count(sent, "\n"));
  EXPECT_EQ(shown.substr(0, 7), "_RY ZCZ");
}

TEST_F(NavtexTest, AFailedWriteIsReportedAndTheRunGoesOn) {
  auto navtex = Receiver();
  // The directory goes only after the receiver is made, so it is the write itself that fails.
  fs::remove_all(dir_);
  Feed(*navtex, Message("SA42"));
  EXPECT_EQ(navtex->WriteFailures(), 1);
  EXPECT_NE(log_.str().find("cannot write " + dir_ + "/SA42.txt"), std::string::npos) << log_.str();
  fs::create_directory(dir_);
  // The same receiver is used again: had it remembered SA42 despite the failed write, this copy
  // would be suppressed and no file would appear.
  Feed(*navtex, Message("SA42"));  // not known as received: written now
  EXPECT_EQ(Status("SA42.txt"), "whole");
}

// An empty string means success, anything else is the error text. An existing directory is
// accepted, but only one level is created: "a/b" fails because "a" is missing.
TEST_F(NavtexTest, DirectoryPreparedOrRefused) {
  EXPECT_EQ(host::PrepareNavtexDirectory(dir_ + "/new"), "");
  EXPECT_TRUE(fs::is_directory(dir_ + "/new"));
  EXPECT_EQ(host::PrepareNavtexDirectory(dir_ + "/new"), "");
  // The temporary stream closes at the end of the statement, so the file is in place before the
  // next check.
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_NE(host::PrepareNavtexDirectory(dir_ + "/file").find("not a directory"), std::string::npos);
  EXPECT_NE(host::PrepareNavtexDirectory(dir_ + "/a/b").find("No such file"), std::string::npos);
}

}  // namespace

// Saving and printing the capture buffer, and the error report on row 24.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/capture_buffer.h"
#include "capture/save_buffer.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/host_interfaces.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScreenRow;

// Notes row 24 each time the program looks at the keyboard: the last note of a run that ended
// in ErrorPrompt shows the prompt as the operator saw it. A key may be typed at a given look.
struct PromptWatcher : test_support::TestFrontEnd {
  std::string row24;
  int looks = 0;
  int typeAtLook = -1;
  void KeyboardLook() override {
    row24 = ScreenRow(24);
    if (++looks == typeAtLook) keys.push_back({0, 'X', 0});
    TestFrontEnd::KeyboardLook();
  }
};

// A printer that notes with each byte how often the program had looked at the keyboard: the
// walk looks once per character, so the bytes of one write share a count.
struct RecordingPrinter : machine::PrinterTarget {
  const PromptWatcher* watcher = nullptr;
  std::vector<int> looks;
  std::string bytes;
  size_t acceptLimit = SIZE_MAX;
  bool Write(uint8_t ch) override {
    if (bytes.size() >= acceptLimit) return false;
    looks.push_back(watcher ? watcher->looks : 0);
    bytes.push_back(char(ch));
    return true;
  }
  std::vector<size_t> WriteSizes() const {
    std::vector<size_t> sizes;
    for (size_t i = 0; i < looks.size(); ++i) {
      if (i == 0 || looks[i] != looks[i - 1]) sizes.push_back(0);
      ++sizes.back();
    }
    return sizes;
  }
};

std::string Pattern(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(char((i * 7 + i / 251) % 256));
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class SaveBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    dir_ = test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    AllocateCaptureBlocks();
    ClearCapture();
    ASSERT_GE(CaptureBlockCount, 2);
    machine::InstallFrontEnd(&watcher_);
    watcher_.throwWhenExhausted = false;
  }
  void TearDown() override {
    for (int port = 0; port < 3; ++port) machine::InstallPrinter(port, nullptr);
    machine::InstallFrontEnd(&test_support::FrontEnd());
  }
  void Fill(const std::string& text) {
    for (char c : text) CaptureAppend(uint8_t(c));
  }
  std::string HostFile(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> HostNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keys as test_support::PushKey gives them, through the watching front end.
  void PushKey(KeyCode key, double atSeconds = 0) {
    const uint64_t time = machine::SecondsToCounts(atSeconds);
    if (key >= 128) {
      watcher_.keys.push_back({time, 0, uint8_t(key - 128)});
    } else {
      watcher_.keys.push_back({time, key, 0});
    }
  }
  // A key far in the future: it answers ErrorPrompt's wait without stopping a walk.
  void KeyForPrompt() { PushKey(' ', 10.0); }

  std::string dir_;
  PromptWatcher watcher_;
};

TEST_F(SaveBufferTest, WritesChunksOf201Characters) {
  struct Case {
    size_t length;
    std::vector<size_t> writes;
  };
  const Case cases[] = {
      {500, {201, 201, 98}}, {201, {201}}, {202, {201, 1}}, {402, {201, 201}}, {1, {1}}, {0, {}},
  };
  for (const Case& c : cases) {
    ClearCapture();
    Fill(Pattern(c.length));
    RecordingPrinter printer;
    printer.watcher = &watcher_;
    machine::InstallPrinter(1, &printer);
    EXPECT_TRUE(SaveBuffer("LPT2")) << c.length;
    EXPECT_EQ(printer.WriteSizes(), c.writes) << c.length;
    EXPECT_EQ(printer.bytes, Pattern(c.length)) << c.length;
  }
}

TEST_F(SaveBufferTest, FileHoldsExactlyTheKeptTextAcrossBlockBoundaries) {
  for (size_t length : {size_t(0), size_t(500), size_t(CaptureBlockSize - 1), size_t(CaptureBlockSize),
                        size_t(CaptureBlockSize + 1), size_t(CaptureBlockSize + 700)}) {
    ClearCapture();
    Fill(Pattern(length));
    CaptureDirty = 1;
    EXPECT_TRUE(SaveBuffer("OUT.TXT")) << length;
    EXPECT_EQ(HostFile("OUT.TXT"), Pattern(length)) << length;
    EXPECT_EQ(CaptureDirty, 1) << "saving leaves the flag to the menu";
  }
  // Left-overs after the write position never reach the file.
  ClearCapture();
  Fill("NEW");
  EXPECT_TRUE(SaveBuffer("OUT.TXT"));
  EXPECT_EQ(HostFile("OUT.TXT"), "NEW");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"OUT.TXT", "TALVO.MSG"}));
}

TEST_F(SaveBufferTest, FormFeedFollowsOnlyTheNameLpt1) {
  struct Case {
    const char* name;
    int port;
    bool formFeed;
  };
  const Case cases[] = {
      {"LPT1", 0, true}, {"lpt1", 0, false}, {"Lpt1", 0, false}, {"LPT2", 1, false},
      {"LPT3", 2, false}, {"PRN", 0, false},
  };
  for (const Case& c : cases) {
    ClearCapture();
    Fill("AB\r\n");
    RecordingPrinter printer;
    machine::InstallPrinter(c.port, &printer);
    EXPECT_TRUE(SaveBuffer(c.name)) << c.name;
    EXPECT_EQ(printer.bytes, c.formFeed ? std::string("AB\r\n\f") : std::string("AB\r\n")) << c.name;
    machine::InstallPrinter(c.port, nullptr);
  }
  // An empty buffer prints a lone form feed on LPT1.
  ClearCapture();
  RecordingPrinter printer;
  machine::InstallPrinter(0, &printer);
  EXPECT_TRUE(SaveBuffer("LPT1"));
  EXPECT_EQ(printer.bytes, "\f");
}

TEST_F(SaveBufferTest, WaitingKeyGivesAnEmptyOutputAndIsConsumed) {
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {{"KEYED.TXT", ""}, {"LPT1", "\f"}};
  for (const Case& c : cases) {
    ClearCapture();
    Fill(Pattern(500));
    RecordingPrinter printer;
    machine::InstallPrinter(0, &printer);
    PushKey('X');
    EXPECT_FALSE(SaveBuffer(c.name)) << c.name;  // stopped by the key: not all saved
    const std::string written = std::string(c.name) == "LPT1" ? printer.bytes : HostFile(c.name);
    EXPECT_EQ(written, c.expected) << c.name;
    EXPECT_FALSE(machine::KeyAvailable()) << c.name << ": the key was consumed";
  }
}

TEST_F(SaveBufferTest, KeyDuringTheWalkStopsItAfterTheTextSoFar) {
  Fill(Pattern(3000));
  watcher_.typeAtLook = 1000;  // one look per character
  EXPECT_FALSE(SaveBuffer("PART.TXT"));  // part of the text only: the buffer stays unsaved
  const std::string written = HostFile("PART.TXT");
  EXPECT_EQ(written.size(), 999u);
  EXPECT_EQ(written, Pattern(3000).substr(0, written.size()));
  EXPECT_FALSE(machine::KeyAvailable());
}

TEST_F(SaveBufferTest, EmptyNameDoesNothing) {
  Fill("TEXT");
  EXPECT_FALSE(SaveBuffer(""));
  EXPECT_EQ(watcher_.looks, 0) << "no prompt, no key check";
  EXPECT_EQ(watcher_.beeps, 0);
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"TALVO.MSG"}));
}

TEST_F(SaveBufferTest, NameThatCannotBeCreatedIsReportedWithMessage1) {
  fs::create_directory(dir_ + "/SUB");
  std::ofstream(dir_ + "/LOCKED.TXT") << "locked";
  fs::permissions(dir_ + "/LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read);
  std::vector<std::string> names = {"NOFOLDER\\X.TXT", "SUB", "SUB\\", "LPT3"};  // LPT3: no printer
  if (geteuid() != 0) names.push_back("LOCKED.TXT");  // permissions do not bind root
  Fill("TEXT");
  for (const std::string& name : names) {
    watcher_.beeps = 0;
    KeyForPrompt();
    EXPECT_FALSE(SaveBuffer(name)) << name;
    EXPECT_EQ(Trimmed(watcher_.row24), "Cannot open or create " + name + ".  Press any key.")
        << name;
    EXPECT_EQ(watcher_.beeps, 1) << name;
    EXPECT_EQ(Trimmed(ScreenRow(24)), "") << name;
  }
  EXPECT_EQ(HostFile("LOCKED.TXT"), "locked");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"LOCKED.TXT", "SUB", "TALVO.MSG"}));
}

TEST_F(SaveBufferTest, PrinterThatStopsTakingBytesIsReported) {
  Fill(Pattern(500));
  RecordingPrinter printer;
  printer.acceptLimit = 300;
  machine::InstallPrinter(1, &printer);
  KeyForPrompt();
  EXPECT_FALSE(SaveBuffer("LPT2"));
  EXPECT_EQ(Trimmed(watcher_.row24), "Could not write all of LPT2.  Press any key.");
  EXPECT_EQ(printer.bytes, Pattern(300));
}

// A file system that runs full in the middle of the save: the file size limit of the process
// makes every write beyond it fail, as a full disk does.
TEST_F(SaveBufferTest, WriteFailureKeepsTheOldFileAndLeavesNoTrace) {
  std::ofstream(dir_ + "/LOG.TXT", std::ios::binary) << "the old text";
  Fill(Pattern(5000));
  CaptureDirty = 1;
  KeyForPrompt();

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved_ok = SaveBuffer("log.txt");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(Trimmed(watcher_.row24), "Could not write all of log.txt.  Press any key.");
  EXPECT_EQ(HostFile("LOG.TXT"), "the old text");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"LOG.TXT", "TALVO.MSG"}));
  EXPECT_EQ(CaptureDirty, 1);

  // With room again the same save replaces the old file, keeping its host name.
  EXPECT_TRUE(SaveBuffer("log.txt"));
  EXPECT_EQ(HostFile("LOG.TXT"), Pattern(5000));
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"LOG.TXT", "TALVO.MSG"}));
}

TEST_F(SaveBufferTest, ErrorPromptUsesRow24Only) {
  machine::SetTextColour(15);
  machine::SetBackgroundColour(1);
  machine::ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    machine::MoveCursor(1, row);
    machine::WriteText("row " + std::to_string(row));
  }
  std::vector<std::string> before;
  for (int row = 1; row <= 23; ++row) before.push_back(ScreenRow(row));
  PushKey('Q');
  ErrorPrompt("Something failed.");
  EXPECT_EQ(Trimmed(watcher_.row24), "Something failed.  Press any key.");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(ScreenRow(row), before[row - 1]) << row;
  EXPECT_EQ(Trimmed(ScreenRow(24)), "");
  EXPECT_EQ(machine::CursorColumn(), 1);
  EXPECT_EQ(machine::CursorRow(), 24);
  EXPECT_EQ(watcher_.beeps, 1);
  EXPECT_FALSE(machine::KeyAvailable()) << "the key was taken";
}

}  // namespace

// DOS services on a host directory: names and aliases, files, printer devices, directory
// search, date and time, the memory arena and program end; the host printer targets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/printer_targets.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/dos_names.h"
#include "machine/host_interfaces.h"

namespace fs = std::filesystem;
using namespace machine;

namespace {

// A fresh DOS directory "dos" inside a scratch folder, so that escapes above it can be seen.
class DosDirectoryTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, so leftover files from one cannot change what another finds.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array rather than
    // a pointer to a literal.
    char pattern[] = "/tmp/talvo-dos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    dos_ = scratch_ / "dos";
    fs::create_directory(dos_);
    // The DOS directory is shared by the whole process; the earlier one is kept so that TearDown
    // can put it back.
    previous_ = DosDirectory();
    SetDosDirectory(dos_.string());
  }
  void TearDown() override {
    SetDosDirectory(previous_);
    // Printers made inside a test body are already destroyed when TearDown runs, so no port may go
    // on pointing at one.
    for (int port = 0; port < 3; ++port) InstallPrinter(port, nullptr);
    fs::remove_all(scratch_);
  }
  void Put(const std::string& relative, const std::string& content) {
    fs::path path = dos_ / relative;
    // Parent folders are made on the way, so putting an empty file such as "Sub/keep" also serves
    // to create a folder.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The whole content of a DOS file read through DosRead a few bytes at a time, or "<fail>".
  static std::string ReadDos(const std::string& name) {
    int handle = DosOpenRead(name);
    if (handle < 0) return "<fail>";
    std::string content;
    // Three bytes make most contents take several reads: "second" comes as 3 + 3, then 0 for the
    // end. This shows that the handle keeps its position between calls.
    char chunk[3];
    long got;
    while ((got = DosRead(handle, chunk, sizeof chunk)) > 0) content.append(chunk, size_t(got));
    // The loop also stops on a negative count. Asking for exactly 0 tells the end of the file from
    // a failed read.
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(DosClose(handle));
    return content;
  }
  static bool WriteDos(const std::string& name, const std::string& content) {
    int handle = DosCreate(name);
    if (handle < 0) return false;
    // A short count is a failure too, but the handle must still be closed, so the result is only
    // remembered here.
    bool wrote = DosWrite(handle, content.data(), content.size()) == long(content.size());
    // DosClose stands first because && would skip it after a failed write and leave the handle
    // open.
    return DosClose(handle) && wrote;
  }
  // Every entry a search yields, as "NAME" or "NAME/" for directories.
  static std::vector<std::string> Search(const std::string& pattern, uint8_t mask) {
    std::vector<std::string> names;
    DosSearchRecord record;
    // The same record goes into every step, since DosFindNext has only it to tell which search to
    // continue.
    for (bool found = DosFindFirst(pattern, mask, record); found; found = DosFindNext(record))
      names.push_back(record.name + ((record.attribute & kAttrDirectory) ? "/" : ""));
    return names;
  }
  fs::path scratch_, dos_;
  std::string previous_;
};

using Names = std::vector<std::string>;

}  // namespace

// An 8.3 name allows eight letters before the dot and three after: LongName.txt fits,
// LongNames.txt is one letter too long. In an alias the stem is cut to make room for the tilde and
// number, as in LONGNA~1, blanks and extra dots are dropped, and characters DOS does not allow
// become underscores.
TEST(DosNames, ShortFormsAndAliases) {
  struct Case {
    std::string host, shortForm, alias1;
  } cases[] = {
      {"readme.txt", "README.TXT", "README~1.TXT"},
      {"A.B", "A.B", "A~1.B"},
      {"LongNames.txt", "", "LONGNA~1.TXT"},
      {"LongName.txt", "LONGNAME.TXT", "LONGNA~1.TXT"},
      {"name.text", "", "NAME~1.TEX"},
      {".bashrc", "", "BASHRC~1"},
      {"my file.txt", "", "MYFILE~1.TXT"},
      {"name.", "", "NAME~1"},
      {"a.b.c", "", "AB~1.C"},
      {"caf\xC3\xA9.txt", "", "CAF_~1.TXT"},
      {"a+b.txt", "", "A_B~1.TXT"},
      {"back\\slash", "", "BACK_S~1"},
      {"ok~1.t", "OK~1.T", "OK~1~1.T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortFormOf(c.host), c.shortForm) << c.host;
    EXPECT_EQ(AliasFor(c.host, 1), c.alias1) << c.host;
  }
  // The number takes its room from the stem: "~10" is three characters long, so only five letters
  // stay and the total is still eight.
  EXPECT_EQ(AliasFor("LongName.txt", 10), "LONGN~10.TXT");
}

TEST_F(DosDirectoryTest, AliasesAreUniqueStableAndOpenTheLongFile) {
  Put("LongName1.txt", "first");
  Put("LongName2.txt", "second");
  Put("readme.txt", "lower");
  Put("README.TXT", "upper");
  Put("LONGNA~1.TXT", "taken");  // a real 8.3 name keeps its name; the aliases move on
  // LongName1 and LongName2 would be ~1 and ~2, but the real LONGNA~1.TXT holds the first number,
  // so they become ~2 and ~3. Of the two readme files, the one already in capitals keeps the plain
  // name and the other gets an alias.
  const Names expected = {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "README.TXT",
                          "README~1.TXT"};
  EXPECT_EQ(Search("*.*", 0x3F), expected);
  EXPECT_EQ(Search("*.*", 0x3F), expected);  // the same names on every search
  EXPECT_EQ(ReadDos("LONGNA~1.TXT"), "taken");
  EXPECT_EQ(ReadDos("longna~2.txt"), "first");
  EXPECT_EQ(ReadDos("LONGNA~3.TXT"), "second");
  EXPECT_EQ(ReadDos("README~1.TXT"), "lower");
  EXPECT_EQ(ReadDos("README.TXT"), "upper");
  // An exact match of the host name comes before a match that ignores case. Otherwise this would
  // open the file in capitals, which is listed as README.TXT.
  EXPECT_EQ(ReadDos("readme.txt"), "lower");
  EXPECT_EQ(ReadDos("LongName2.TXT"), "second");  // a long name typed in full, any case
}

// Drive letters make no difference, blanks around the name are dropped, and a path with or without
// a leading backslash starts at the DOS directory. Only a single backslash separates folders; a
// forward slash, a doubled backslash or a wildcard makes the open fail.
TEST_F(DosDirectoryTest, NamesMatchCaseInsensitivelyWithFoldersAndDrives) {
  Put("Data/Sub/Note.txt", "note");
  Put("top.txt", "top");
  struct Case {
    // The name is a std::string because one case has a NUL inside it: its length of 9 counts
    // TOP.TXT, the NUL and the X. As a C string it would end at the NUL and wrongly open TOP.TXT.
    std::string name, content;
  } cases[] = {
      {"NOTE.TXT", "<fail>"},  // not in the top folder
      {"C:\\DATA\\SUB\\NOTE.TXT", "note"},
      {"a:data\\sub\\note.txt", "note"},
      {"\\Data\\Sub\\..\\Sub\\Note.txt", "note"},
      {"Z:\\data\\.\\sub\\note.txt", "note"},
      {"  data\\sub\\note.txt  ", "note"},
      {"C:TOP.TXT", "top"},
      {"data\\sub\\..\\..\\top.txt", "top"},
      {"DATA/SUB/NOTE.TXT", "<fail>"},
      {"DATA\\\\SUB\\NOTE.TXT", "<fail>"},
      {"DATA\\MISSING\\NOTE.TXT", "<fail>"},
      {"DATA\\SUB", "<fail>"},  // a folder is no file
      {"DATA\\SUB\\", "<fail>"},
      {"*.TXT", "<fail>"},
      {"TO?.TXT", "<fail>"},
      {std::string("TOP.TXT\0X", 9), "<fail>"},
      {"", "<fail>"},
      {"C:", "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDos(c.name), c.content) << c.name;
}

TEST_F(DosDirectoryTest, NamesNeverLeaveTheDosDirectory) {
  // This file really exists one level up, so a read that got out would return "outside" instead of
  // failing.
  std::ofstream(scratch_ / "secret.txt") << "outside";
  Put("inside.txt", "inside");
  EXPECT_EQ(ReadDos("..\\secret.txt"), "<fail>");
  EXPECT_EQ(ReadDos("\\..\\..\\inside.txt"), "inside");  // ".." at the top stays at the top
  // The create succeeds, because ".." at the top is dropped and the file is made inside the DOS
  // directory.
  EXPECT_TRUE(WriteDos("..\\escape.txt", "x"));
  EXPECT_FALSE(fs::exists(scratch_ / "escape.txt"));
  EXPECT_EQ(Slurp(dos_ / "escape.txt"), "x");
  // A link that leads nowhere is not followed by a create.
  fs::create_symlink(scratch_ / "made.txt", dos_ / "dangling.txt");
  EXPECT_FALSE(WriteDos("dangling.txt", "x"));
  EXPECT_FALSE(fs::exists(scratch_ / "made.txt"));
  // Resolving a path does not need the file to exist: both ".." steps are dropped and the typed
  // name is put under the DOS directory.
  EXPECT_EQ(ResolveDosPath("..\\..\\secret.txt"), (dos_ / "secret.txt").string());
}

TEST_F(DosDirectoryTest, CreateEmptiesTheFileThatMatchesInAnyCase) {
  Put("capture.txt", "old text that is longer");
  // The old text is longer than the new, so a create that did not empty the file would leave the
  // old tail behind "new".
  EXPECT_TRUE(WriteDos("CAPTURE.TXT", "new"));
  EXPECT_EQ(Slurp(dos_ / "capture.txt"), "new");
  EXPECT_TRUE(WriteDos("Fresh.Txt", "made"));  // a new file keeps the name as typed
  EXPECT_EQ(Slurp(dos_ / "Fresh.Txt"), "made");
  // The search gives names in capitals although the host files are spelled capture.txt and
  // Fresh.Txt.
  EXPECT_EQ(Search("*.*", 0x3F), (Names{"CAPTURE.TXT", "FRESH.TXT"}));
  Put("Sub/keep", "");
  EXPECT_FALSE(WriteDos("SUB", "x"));  // a folder cannot be created over
  EXPECT_FALSE(WriteDos("NOSUCH\\A.TXT", "x"));

  // Read and write handles do not mix, and a closed handle is gone.
  int handle = DosOpenRead("capture.txt");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(DosWrite(handle, "x", 1), -1);
  EXPECT_TRUE(DosClose(handle));
  EXPECT_FALSE(DosClose(handle));
  // Reading zero bytes from an open file could rightly give 0, so -1 here shows that the handle
  // itself is refused.
  EXPECT_EQ(DosRead(handle, nullptr, 0), -1);
}

TEST_F(DosDirectoryTest, RenameReplacesTheTargetAndDeleteRemovesFiles) {
  Put("save.txt", "old");
  Put("TALVO.$$$", "complete");
  EXPECT_TRUE(DosRename("talvo.$$$", "SAVE.TXT"));
  // The content is found under the target's existing spelling, save.txt, so the rename replaced
  // that file rather than adding a second one named SAVE.TXT.
  EXPECT_EQ(Slurp(dos_ / "save.txt"), "complete");
  EXPECT_FALSE(fs::exists(dos_ / "TALVO.$$$"));
  EXPECT_FALSE(DosRename("missing.txt", "other.txt"));
  // A printer name is no target for a rename. The delete that follows also proves that the refused
  // rename left save.txt in place.
  EXPECT_FALSE(DosRename("save.txt", "LPT1"));
  EXPECT_TRUE(DosDelete("Save.Txt"));
  EXPECT_FALSE(fs::exists(dos_ / "save.txt"));
  EXPECT_FALSE(DosDelete("save.txt"));
  Put("Folder/x", "");
  EXPECT_FALSE(DosDelete("FOLDER"));
}

// Plain files are found whatever the mask; hidden entries and folders only when their bit is set
// in it. A leading dot makes a host file hidden. The entries "." and ".." appear in subfolders but
// not at the top, and names come out sorted by their DOS form.
TEST_F(DosDirectoryTest, FindFollowsPatternAndAttributeMask) {
  Put("A.TXT", "12345");
  Put("b.dat", "");
  Put("NOEXT", "");
  Put(".hidden", "");
  Put("Sub/Inner.txt", "");
  Put("Sub/Deeper/x", "");
  struct Case {
    std::string pattern;
    uint8_t mask;
    Names names;
  } cases[] = {
      {"*.*", 0x3F, {"A.TXT", "B.DAT", "HIDDEN~1", "NOEXT", "SUB/"}},
      {"*.*", 0x00, {"A.TXT", "B.DAT", "NOEXT"}},
      {"*.*", kAttrDirectory, {"A.TXT", "B.DAT", "NOEXT", "SUB/"}},
      {"*.*", kAttrHidden, {"A.TXT", "B.DAT", "HIDDEN~1", "NOEXT"}},
      {"*", 0x3F, {"HIDDEN~1", "NOEXT", "SUB/"}},  // no extension
      {"*.TXT", 0x3F, {"A.TXT"}},
      {"?.*", 0x3F, {"A.TXT", "B.DAT"}},
      {"c:\\*.dat", 0x3F, {"B.DAT"}},
      {"SUB", 0x3F, {"SUB/"}},
      {"SUB\\*.*", 0x3F, {"./", "../", "DEEPER/", "INNER.TXT"}},
      {"C:\\SUB\\*.*", 0x00, {"INNER.TXT"}},
      {"sub\\deeper\\*.*", 0x3F, {"./", "../", "X"}},
      {"sub\\deeper\\..\\..\\*.txt", 0x3F, {"A.TXT"}},
      {"NOSUCH\\*.*", 0x3F, {}},
      {"*.XYZ", 0x3F, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.pattern, c.mask), c.names) << c.pattern;

  DosSearchRecord record;
  ASSERT_TRUE(DosFindFirst("A.TXT", 0x3F, record));
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(record.attribute & kAttrDirectory, 0);
  ASSERT_TRUE(DosFindFirst("SUB", 0x3F, record));
  EXPECT_EQ(record.attribute & kAttrDirectory, kAttrDirectory);
}

TEST_F(DosDirectoryTest, AFailingSearchStepLeavesTheRecordAsItWas) {
  Put("ONLY.TXT", "abc");
  DosSearchRecord record;
  // Values that no search here would produce, so that any write to the record by a failing call
  // shows.
  record.name = "$$$";
  record.attribute = 0x2A;
  record.size = 77;
  EXPECT_FALSE(DosFindFirst("NOSUCH\\*.*", 0x3F, record));
  EXPECT_EQ(record.name, "$$$");
  EXPECT_EQ(record.attribute, 0x2A);
  EXPECT_EQ(record.size, 77u);
  // The failed first search left nothing to continue, so the next step fails as well.
  EXPECT_FALSE(DosFindNext(record));
  EXPECT_EQ(record.name, "$$$");

  ASSERT_TRUE(DosFindFirst("*.*", 0x3F, record));
  EXPECT_EQ(record.name, "ONLY.TXT");
  // The second round checks that a finished search stays finished and does not start over.
  for (int step = 0; step < 2; ++step) {
    EXPECT_FALSE(DosFindNext(record));
    EXPECT_EQ(record.name, "ONLY.TXT");
    EXPECT_EQ(record.size, 3u);
    EXPECT_EQ(record.attribute & kAttrDirectory, 0);
  }
}

namespace {

// A printer that takes a given number of bytes, then refuses; remembers what it took.
class FakePrinter : public PrinterTarget {
 public:
  explicit FakePrinter(size_t capacity = SIZE_MAX, bool flushWorks = true)
      : capacity_(capacity), flushWorks_(flushWorks) {}
  bool Write(uint8_t ch) override {
    // The limit is checked before the byte is taken: with a capacity of 3 the fourth byte is
    // refused and is not in `taken`.
    if (taken.size() >= capacity_) return false;
    taken += char(ch);
    return true;
  }
  bool Flush() override {
    // Counted even when the flush is set to fail, so the count tells how often it was asked for.
    ++flushes;
    return flushWorks_;
  }
  std::string taken;
  int flushes = 0;

 private:
  size_t capacity_;
  bool flushWorks_;
};

}  // namespace

// Ports count from 0 and -1 means an ordinary name. Case, outer blanks, a drive, a folder and a
// closing colon are ignored, but an extension makes it a file: LPT1.TXT is not a printer.
TEST(DosDevices, PrinterDeviceNames) {
  struct Case {
    std::string name;
    int port;
  } cases[] = {{"LPT1", 0}, {"lpt2", 1}, {"LPT3:", 2}, {"PRN", 0}, {"C:\\DATA\\LPT1", 0},
               {"C:lpt3", 2}, {" LPT2 ", 1}, {"LPT4", -1}, {"LPT1.TXT", -1}, {"LPT", -1},
               {"PRINTER", -1}, {"", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(DosPrinterDevicePort(c.name), c.port) << c.name;
    EXPECT_EQ(DosIsDevice(c.name), c.port >= 0) << c.name;
  }
}

TEST_F(DosDirectoryTest, PrinterDevicesGoToTheirPortsTarget) {
  FakePrinter first, second;
  InstallPrinter(0, &first);
  InstallPrinter(1, &second);
  EXPECT_TRUE(WriteDos("lpt2", "AB\f"));
  EXPECT_EQ(second.taken, "AB\f");
  EXPECT_EQ(second.flushes, 1);  // the end of a printout ends the job
  // PRN is another name for the first port, so the byte goes to `first`, not to the printer used
  // just before.
  EXPECT_TRUE(WriteDos("PRN", "P"));
  EXPECT_EQ(first.taken, "P");
  EXPECT_FALSE(fs::exists(dos_ / "lpt2"));
  EXPECT_FALSE(fs::exists(dos_ / "PRN"));
  EXPECT_LT(DosCreate("LPT3"), 0);    // no target on the third port
  EXPECT_LT(DosOpenRead("LPT1"), 0);  // printers are for output only
}

TEST_F(DosDirectoryTest, APrinterThatRefusesGivesAShortWriteAndAFailedClose) {
  FakePrinter full(3);
  InstallPrinter(0, &full);
  int handle = DosCreate("LPT1");
  ASSERT_GE(handle, 0);
  // Some of the bytes were taken, so their count comes back: 3 of 5. The next write gets nothing
  // through and gives -1 instead.
  EXPECT_EQ(DosWrite(handle, "ABCDE", 5), 3);
  EXPECT_EQ(DosWrite(handle, "F", 1), -1);
  // This printer's Flush succeeds, so the failure can only come from the refused bytes, which the
  // handle remembers until it is closed.
  EXPECT_FALSE(DosClose(handle));
  EXPECT_EQ(full.taken, "ABC");

  // The opposite case: every byte is taken and only the flush fails, so the close alone must
  // report it.
  FakePrinter flushFails(SIZE_MAX, false);
  InstallPrinter(0, &flushFails);
  EXPECT_FALSE(WriteDos("LPT1", "xyz"));
}

// There is no fixture here to clear the ports, so the test sets all three itself and removes its
// printer at the end.
TEST(BiosPrinter, TimeOutBitWhenThePrinterDoesNotTakeTheByte) {
  FakePrinter takesTwo(2);
  InstallPrinter(1, &takesTwo);
  InstallPrinter(0, nullptr);
  InstallPrinter(2, nullptr);
  // The order matters: the first two cases use up the printer's capacity of 2, so the third times
  // out on the same port. Ports 0 and 2 have no printer; 3 and 0xFFFF lie beyond the last port and
  // must give the same time-out.
  struct Case {
    uint16_t port;
    uint8_t ch;
    bool timeOut;
  } cases[] = {{1, 'A', false}, {1, 'B', false}, {1, 'C', true}, {0, 'A', true},
               {2, 'A', true},  {3, 'A', true},  {0xFFFF, 'A', true}};
  for (const Case& c : cases) {
    uint8_t status = BiosPrintChar(c.port, c.ch);
    EXPECT_EQ((status & 0x01) != 0, c.timeOut) << c.port << " " << c.ch;
    if (!c.timeOut) {
      EXPECT_EQ(status & 0x90, 0x90);  // selected, not busy
    }
  }
  EXPECT_EQ(takesTwo.taken, "AB");
  InstallPrinter(1, nullptr);
}

TEST_F(DosDirectoryTest, WritesToAFullDeviceFail) {
  // On Linux, every write to this device fails as if the disk were full. Other hosts may lack it.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Unlike the dangling link in the test above, this one leads to something that exists, so the
  // create follows it.
  fs::create_symlink("/dev/full", dos_ / "FULL.TXT");
  int handle = DosCreate("full.txt");
  ASSERT_GE(handle, 0);
  std::string chunk(201, 'x');
  // The error shows in the write itself, not only at the close, so the caller can stop at the
  // first lost block.
  EXPECT_EQ(DosWrite(handle, chunk.data(), chunk.size()), -1);
  EXPECT_FALSE(DosClose(handle));
}

TEST_F(DosDirectoryTest, AFileSizeLimitGivesAShortCountThenFailure) {
  // The size limit stands for a disk that fills up in the middle of a write.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a file passes the limit. Ignored, it lets the
  // write return an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int handle = DosCreate("BIG.TXT");
  std::string chunk(201, 'y');
  // -2 stands for "not tried" and differs from every result expected below. Nothing is asserted
  // until the limit is restored, because an ASSERT that returned early would leave all later tests
  // with a limit of 100 bytes.
  long first = handle >= 0 ? DosWrite(handle, chunk.data(), chunk.size()) : -2;
  long second = handle >= 0 ? DosWrite(handle, chunk.data(), chunk.size()) : -2;
  bool closed = handle >= 0 && DosClose(handle);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  ASSERT_GE(handle, 0);
  // The first write fills the file to the limit, 100 of 201 bytes; the second finds no room at
  // all.
  EXPECT_EQ(first, 100);
  EXPECT_EQ(second, -1);
  EXPECT_FALSE(closed);
  EXPECT_EQ(fs::file_size(dos_ / "BIG.TXT"), 100u);
}

TEST(DosClock, FastPaceCountsFromTheStartTime) {
  const char* oldTz = getenv("TZ");
  // Copied at once, because the setenv below may make the pointer from getenv invalid.
  std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  Pace oldPace = CurrentPace();
  double oldStart = StartWallTime();
  SetPace(Pace::Fast);
  ResetClock();
  SetStartWallTime(1709251198.0);  // Thursday 29 February 2024, 23:59:58 UTC

  struct Case {
    // The steps add up, since the clock is not reset between cases: 58.25 s, then 59.75 s, then
    // 60.25 s, which crosses midnight into 1 March. The last step is one whole day. Days of the
    // week count from Sunday as 0, so Thursday is 4.
    double advanceSeconds;  // machine time added before the reading
    int year, month, day, dayOfWeek, hours, minutes, seconds, hundredths;
  } cases[] = {
      {0.25, 2024, 2, 29, 4, 23, 59, 58, 25},
      {1.5, 2024, 2, 29, 4, 23, 59, 59, 75},
      {0.5, 2024, 3, 1, 5, 0, 0, 0, 25},
      {86400.0, 2024, 3, 2, 6, 0, 0, 0, 25},
  };
  for (const Case& c : cases) {
    AdvanceTime(SecondsToCounts(c.advanceSeconds));
    DosDate date = DosGetDate();
    DosTime time = DosGetTime();
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
    EXPECT_EQ(date.dayOfWeek, c.dayOfWeek);
    EXPECT_EQ(time.hours, c.hours);
    EXPECT_EQ(time.minutes, c.minutes);
    EXPECT_EQ(time.seconds, c.seconds);
    // Machine time moves in whole timer counts, so a reading may fall just short of the exact
    // hundredth.
    EXPECT_NEAR(time.hundredths, c.hundredths, 1);
  }

  SetStartWallTime(oldStart);
  ResetClock();
  SetPace(oldPace);
  if (oldTz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// A block is taken only while strictly more than 64000 bytes are free. From 200000, four blocks
// leave 69952, so a fifth is taken and 37440 remain. From 64016 + 32512, the first leaves 64016,
// still enough for a second. Exactly 64000 gives none. The sums come out only if the arena spends
// no bytes on bookkeeping.
TEST(DosMemory, ArenaGivesCaptureBlocksWhileMoreThan64000BytesAreFree) {
  struct Case {
    size_t arena, firstBlock;
    int blocks;
  } cases[] = {
      {2 * 1024 * 1024, 0, 33},      // the default arena fills the whole block table
      {2 * 1024 * 1024, 60000, 33},  // with the message text block taken first
      {200000, 0, 5},
      {64000, 0, 0},
      {64016 + 32512, 0, 2},
  };
  for (const Case& c : cases) {
    // The reset also gives back the blocks of the case before, which are never freed one by one.
    ResetMemoryArena(c.arena);
    if (c.firstBlock) { ASSERT_NE(DosAllocate(c.firstBlock), nullptr); }
    std::vector<unsigned char*> blocks;
    while (DosLargestFreeBlock() > 64000 && blocks.size() < 33) {
      auto* block = static_cast<unsigned char*>(DosAllocate(32512));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
      // Writing the first and the last byte makes sure that the whole block is usable memory.
      block[0] = 1;
      block[32511] = 2;
      // Blocks come at rising addresses and do not overlap: each starts at or after the end of the
      // one before.
      if (!blocks.empty()) { EXPECT_GE(block, blocks.back() + 32512); }
      blocks.push_back(block);
    }
    EXPECT_EQ(int(blocks.size()), c.blocks) << c.arena << " " << c.firstBlock;
  }
  ResetMemoryArena(100);
  // The arena works in units of 16 bytes, so 100 is rounded down to 96. A request one byte larger
  // fails and uses nothing, as the next one for all 96 shows.
  EXPECT_EQ(DosLargestFreeBlock(), 96u);
  EXPECT_EQ(DosAllocate(97), nullptr);
  EXPECT_NE(DosAllocate(96), nullptr);
  EXPECT_EQ(DosLargestFreeBlock(), 0u);
  EXPECT_EQ(DosAllocate(1), nullptr);
  // The arena is shared by the process; later tests get the default size back.
  ResetMemoryArena(2 * 1024 * 1024);
}

// The installed message file serves only a plain name the DOS directory does not hold.
TEST_F(DosDirectoryTest, InstalledFileReadWhenTheDosDirectoryHasNone) {
  // It lies outside the DOS directory, so reading "installed" can only come from the fallback and
  // not from a search of the folder.
  const fs::path installed = scratch_ / "share" / "TALVO.MSG";
  fs::create_directories(installed.parent_path());
  std::ofstream(installed, std::ios::binary) << "installed";
  SetInstalledFile("TALVO.MSG", installed.string());
  struct Case {
    const char* name;
    const char* own;  // the DOS directory's own file at that path, or nullptr
    const char* read;
  } cases[] = {
      {"TALVO.MSG", nullptr, "installed"},   {"talvo.msg", nullptr, "installed"},
      {"C:\\TALVO.MSG", nullptr, "installed"}, {"TALVO.MSG", "TALVO.MSG", "own"},
      {"TALVO.MSG", "talvo.msg", "own"},     {"SUB\\TALVO.MSG", nullptr, "<fail>"},
      {"TALVO.DAT", nullptr, "<fail>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, since a TALVO.MSG left from the case before would hide the installed
    // file.
    fs::remove_all(dos_);
    fs::create_directories(dos_ / "SUB");
    if (c.own) Put(c.own, "own");
    EXPECT_EQ(ReadDos(c.name), c.read);
  }
  fs::remove_all(dos_);
  fs::create_directory(dos_);
  fs::create_directory(dos_ / "TALVO.MSG");  // the DOS directory's own entry comes first
  // The folder cannot be read as a file, yet it holds the name, so the open fails rather than
  // falling back to the installed file.
  EXPECT_EQ(ReadDos("TALVO.MSG"), "<fail>");
  SetInstalledFile("TALVO.MSG", "");
  fs::remove(dos_ / "TALVO.MSG");
  EXPECT_EQ(ReadDos("TALVO.MSG"), "<fail>");
}

TEST(DosProgramEnd, ExitCarriesTheCode) {
  try {
    // The program end is an exception, so the stack unwinds to whoever catches it; a plain return
    // would reach the FAIL below.
    DosExit(7);
    FAIL() << "DosExit returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 7);
  }
}

TEST_F(DosDirectoryTest, FilePrinterTargetAppendsAndReportsWhatItCannotWrite) {
  Put("LPT1.PRN", "before|");
  auto target = host::CreatePrinterTarget("", 0, dos_.string());
  ASSERT_NE(target, nullptr);
  for (char ch : std::string("AB")) EXPECT_TRUE(target->Write(uint8_t(ch)));
  // A flush does not finish the target: the next byte is added to the same file.
  EXPECT_TRUE(target->Flush());
  EXPECT_TRUE(target->Write('C'));
  EXPECT_TRUE(target->Flush());
  EXPECT_EQ(Slurp(dos_ / "LPT1.PRN"), "before|ABC");  // appended, never emptied

  auto second = host::CreatePrinterTarget("", 1, dos_.string());
  EXPECT_TRUE(second->Write('x'));
  EXPECT_TRUE(second->Flush());
  EXPECT_EQ(Slurp(dos_ / "LPT2.PRN"), "x");

  EXPECT_EQ(host::CreatePrinterTarget("none", 0, dos_.string()), nullptr);

  auto nowhere = host::CreatePrinterTarget((scratch_ / "missing/out.prn").string(), 0, "");
  // A path that cannot be opened still gives a target; the failure appears when a byte is written,
  // and BiosPrintChar then turns it into the time-out bit.
  EXPECT_FALSE(nowhere->Write('x'));
  InstallPrinter(0, nowhere.get());
  EXPECT_EQ(BiosPrintChar(0, 'x') & 0x01, 0x01);
  InstallPrinter(0, nullptr);

  if (fs::exists("/dev/full")) {
    auto full = host::CreatePrinterTarget("/dev/full", 2, "");
    EXPECT_FALSE(full->Write('x'));
  }
}

TEST_F(DosDirectoryTest, CommandPrinterTargetPipesOneJobPerPrintout) {
  fs::path out = scratch_ / "job.txt";
  auto target = host::CreatePrinterTarget("|cat >> '" + out.string() + "'", 0, "");
  ASSERT_NE(target, nullptr);
  for (char ch : std::string("job one\n")) EXPECT_TRUE(target->Write(uint8_t(ch)));
  EXPECT_TRUE(target->Flush());
  // The file can be read right away because the flush closes the pipe and waits for the command to
  // end.
  EXPECT_EQ(Slurp(out), "job one\n");
  EXPECT_TRUE(target->Write('2'));
  // Each flush ends one run of the command and the next byte starts another. The ">>" in the
  // command is what keeps the first job's text.
  EXPECT_TRUE(target->Flush());
  EXPECT_EQ(Slurp(out), "job one\n2");
  EXPECT_TRUE(target->Flush());  // no job open: nothing to end

  auto failing = host::CreatePrinterTarget("|cat > /dev/null; exit 3", 0, "");
  EXPECT_TRUE(failing->Write('x'));
  // The command reads all its input, so the write succeeds; only its exit status of 3 makes the
  // job fail, and that is known no sooner than at the flush.
  EXPECT_FALSE(failing->Flush());
}

TEST(CommandPrinterTarget, ACommandThatStopsReadingTimesOutWithoutEndingTheProgram) {
  // The command ends at once: the pipe breaks and the byte is refused (no SIGPIPE).
  host::CommandPrinterTarget gone("exit 0", 2000);
  bool refused = false;
  // The first bytes may still be taken before the command has ended, so the test writes until one
  // is refused, with a bound that keeps it from running forever.
  for (int i = 0; i < 1 << 20 && !refused; ++i) refused = !gone.Write('x');
  EXPECT_TRUE(refused);

  // The command runs but never reads: once the pipe is full the write times out.
  host::CommandPrinterTarget busy("sleep 1", 50);
  refused = false;
  for (int i = 0; i < 1 << 20 && !refused; ++i) refused = !busy.Write('x');
  EXPECT_TRUE(refused);
}

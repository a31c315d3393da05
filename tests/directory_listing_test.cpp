// Listing the working directory a screenful at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "capture/directory_listing.h"
#include "shell/main_menu.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using test_support::PushKey;
using test_support::ScreenRow;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const std::string PressAnyKey = "Press any key to continue...";

// The line of one entry: 9 blanks, the name in a field of 14, size or "<DIR>" in 20 columns.
std::string EntryLine(const std::string& name, const std::string& sizeOrDir) {
  std::string line = std::string(9, ' ') + name + std::string(14 - name.size(), ' ');
  return line + std::string(20 - sizeOrDir.size(), ' ') + sizeOrDir;
}

class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    dir_ = test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    fs::remove(dir_ + "/TALVO.MSG");  // the catalogue is in memory; the folder starts empty
    WorkPath.clear();
  }
  // Files F01.TXT ... each of n bytes for file n.
  void MakeFiles(int count, const std::string& folder = "") {
    for (int n = 1; n <= count; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.TXT", n);
      std::ofstream(dir_ + "/" + folder + name) << std::string(n, 'x');
    }
  }
  // Runs the listing with `keys`; true when it returned before the keys ran out.
  bool List(int keys) {
    for (int i = 0; i < keys; ++i) PushKey(' ');
    return test_support::RunUntilKeysExhausted([] { DirectoryListing(); });
  }
  std::string dir_;
};

TEST_F(DirectoryListingTest, EntryLinesShowSizesAndDirectories) {
  fs::create_directories(dir_ + "/SUB/INNER");
  std::ofstream(dir_ + "/SUB/data.bin", std::ios::binary) << std::string(123456, 'z');
  std::ofstream(dir_ + "/SUB/a long name.text") << "hello";
  WorkPath = "SUB\\";
  EXPECT_FALSE(List(0));
  EXPECT_EQ(Trimmed(ScreenRow(1)), "Directory of SUB\\*.*");
  EXPECT_EQ(Trimmed(ScreenRow(2)), "");
  EXPECT_EQ(ScreenRow(3).substr(0, 43), EntryLine(".", "<DIR>"));
  EXPECT_EQ(ScreenRow(4).substr(0, 43), EntryLine("..", "<DIR>"));
  EXPECT_EQ(ScreenRow(5).substr(0, 43), EntryLine("ALONGN~1.TEX", "5"));
  EXPECT_EQ(ScreenRow(6).substr(0, 43), EntryLine("DATA.BIN", "123456"));
  EXPECT_EQ(ScreenRow(7).substr(0, 43), EntryLine("INNER", "<DIR>"));
  EXPECT_EQ(Trimmed(ScreenRow(7)).size(), 43u);
  EXPECT_EQ(Trimmed(ScreenRow(8)), PressAnyKey);
  EXPECT_TRUE(List(1));
}

TEST_F(DirectoryListingTest, FirstScreenPausesAfter21Entries) {
  MakeFiles(21);
  EXPECT_FALSE(List(0));
  EXPECT_EQ(ScreenRow(3).substr(0, 43), EntryLine("F01.TXT", "1"));
  EXPECT_EQ(ScreenRow(23).substr(0, 43), EntryLine("F21.TXT", "21"));
  EXPECT_EQ(Trimmed(ScreenRow(24)), "");
  EXPECT_EQ(Trimmed(ScreenRow(25)), PressAnyKey);
  // After the key: the final message on an otherwise empty screen.
  EXPECT_FALSE(List(1));
  EXPECT_EQ(Trimmed(ScreenRow(1)), PressAnyKey);
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(Trimmed(ScreenRow(row)), "") << row;
  EXPECT_TRUE(List(2));
}

TEST_F(DirectoryListingTest, LaterScreensHold23Entries) {
  struct Case {
    int files;
    int keysBeforeScreen;
    std::string firstRow;
    int messageRow;
    int keysInAll;
  };
  const Case cases[] = {
      {22, 1, EntryLine("F22.TXT", "22"), 2, 2},
      {44, 1, EntryLine("F22.TXT", "22"), 25, 3},  // 21 + 23: the second screen is full
      {45, 2, EntryLine("F45.TXT", "45"), 2, 3},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    MakeFiles(c.files);
    EXPECT_FALSE(List(c.keysBeforeScreen)) << c.files;
    EXPECT_EQ(ScreenRow(1).substr(0, 43), c.firstRow) << c.files;
    EXPECT_EQ(Trimmed(ScreenRow(c.messageRow)), PressAnyKey) << c.files;
    EXPECT_FALSE(List(c.keysInAll - 1)) << c.files;
    EXPECT_TRUE(List(c.keysInAll)) << c.files;
  }
}

TEST_F(DirectoryListingTest, NothingToListGivesTheHeaderAndTheMessage) {
  std::ofstream(dir_ + "/$$$") << "first";  // sorts first, and looks like the end of the list
  std::ofstream(dir_ + "/B.TXT") << "second";
  fs::create_directory(dir_ + "/EMPTY");
  for (const char* workPath : {"", "MISSING\\"}) {
    WorkPath = workPath;
    EXPECT_FALSE(List(0)) << workPath;
    EXPECT_EQ(Trimmed(ScreenRow(1)), "Directory of " + std::string(workPath) + "*.*");
    EXPECT_EQ(Trimmed(ScreenRow(2)), "");
    EXPECT_EQ(Trimmed(ScreenRow(3)), PressAnyKey) << workPath;
  }
}

}  // namespace

// Loading TALVO.MSG, damaged copies of it, and the key lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "catalogue/message_catalogue.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "support/test_machine.h"

namespace {

// Builds a catalogue file: `texts[n]` is message n; `length` overrides word 0.
std::vector<uint8_t> MakeCatalogue(const std::vector<std::pair<int, std::string>>& texts,
                                   int lengthOverride = -1) {
  std::vector<uint8_t> block{0};
  uint16_t index[256] = {};
  for (const auto& [n, text] : texts) {
    index[n] = uint16_t(block.size());
    block.push_back(uint8_t(text.size()));
    block.insert(block.end(), text.begin(), text.end());
  }
  index[0] = uint16_t(lengthOverride >= 0 ? lengthOverride : int(block.size()));
  std::vector<uint8_t> file;
  for (uint16_t w : index) {
    file.push_back(uint8_t(w & 0xFF));
    file.push_back(uint8_t(w >> 8));
  }
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(std::filesystem::path(machine::DosDirectory()) / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
  }
};

TEST_F(Catalogue, MissingFileShowsTheFatalMessageAndEndsWithCodeOne) {
  machine::SetTextMode3();
  try {
    LoadMessageCatalogue("TALVO.MSG");
    FAIL() << "the program should have ended";
  } catch (const machine::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 1);
  }
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, 44), "ERROR 9999. Cannot find menu file: TALVO.MSG");
}

TEST_F(Catalogue, FileShorterThanItsIndexCountsAsMissing) {
  WriteFile("TALVO.MSG", std::vector<uint8_t>(300, 0));
  EXPECT_THROW(LoadMessageCatalogue("TALVO.MSG"), machine::ProgramEnd);
}

TEST_F(Catalogue, MessagesAndKeyLists) {
  WriteFile("TALVO.MSG", MakeCatalogue({{1, "Hello"}, {57, "FADCPITQ"}, {59, "YNY"}, {60, ""}}));
  LoadMessageCatalogue("TALVO.MSG");
  EXPECT_EQ(GetMessage(1), "Hello");
  EXPECT_EQ(GetMessage(2), "");  // unused numbers point at the empty string
  EXPECT_EQ(KeyPosition('Y', 59), 1);  // first occurrence counts
  EXPECT_EQ(KeyPosition('N', 59), 2);
  EXPECT_EQ(KeyPosition('y', 59), 0);  // exact comparison
  EXPECT_EQ(KeyPosition('Q', 57), 8);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(KeyPosition(uint8_t(c), 60), 0);
}

TEST_F(Catalogue, DamagedFilesNeverReadOutsideTheTextBlock) {
  std::vector<uint8_t> file = MakeCatalogue({{1, "ok"}, {2, "runs past the end"}, {3, "x"}});
  // Message 3 points beyond the block, message 2's length byte claims more than is there.
  const uint16_t blockLength = uint16_t(file[0] | file[1] << 8);
  file[6] = uint8_t(blockLength + 10);
  file[7] = 0;
  const size_t message2 = 512 + size_t(file[4] | file[5] << 8);
  file.resize(message2 + 5);  // cut the file inside message 2
  WriteFile("TALVO.MSG", file);
  LoadMessageCatalogue("TALVO.MSG");
  EXPECT_EQ(GetMessage(1), "ok");
  EXPECT_EQ(GetMessage(2), "");
  EXPECT_EQ(GetMessage(3), "");
  EXPECT_EQ(GetMessage(0), "");
  EXPECT_EQ(GetMessage(256), "");
}

TEST_F(Catalogue, BuiltMessageFileHoldsEveryMessageInUse) {
  test_support::LoadBuiltCatalogue();
  for (int n = 1; n <= 139; ++n) {
    if (n == 106 || n == 112 || n == 115 || n == 117 || n == 119 || n == 120) continue;  // blank rows
    EXPECT_FALSE(GetMessage(n).empty()) << "message " << n;
  }
  EXPECT_EQ(GetMessage(126).size(), 17u);
  EXPECT_EQ(GetMessage(57).size(), 8u);
  EXPECT_EQ(KeyPosition('Y', YesNoKeys), 1);
  // Status-line labels fill the seven columns before the next key number.
  for (int n : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 35, 60, 61, 62, 63, 64, 66, 67, 68, 69, 70,
                71, 72, 74, 75, 76, 77, 78, 79, 80, 81})
    EXPECT_EQ(GetMessage(n).size(), 7u) << "message " << n;
  EXPECT_EQ(GetMessage(73).size(), 6u);
  EXPECT_EQ(GetMessage(9).size(), 5u);
  EXPECT_LT(GetMessage(118).size(), 49u);  // the path is typed at column 50
  EXPECT_LE(GetMessage(20).size(), 6u);  // F10 labels end before the last cell of the screen
  EXPECT_LE(GetMessage(82).size(), 6u);
}

}  // namespace

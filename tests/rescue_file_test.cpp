// Unsaved capture text written to a rescue file, and the notice of the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/capture_buffer.h"
#include "capture/rescue_file.h"
#include "machine/dos.h"
#include "support/test_machine.h"

namespace {

// A file that does not exist reads as an empty string, the same as an empty file.
std::string ReadHostFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(machine::DosDirectory()) / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Rescue : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    // A fresh directory for each test lets the rescue numbers start at 01.
    test_support::UseTempDosDirectory();
    AllocateCaptureBlocks();
    ClearCapture();
  }
};

TEST_F(Rescue, UnsavedTextAcrossABlockBoundaryIsWrittenWhole) {
  std::string sent;
  // The 500 extra characters run on into a second block, and the repeating alphabet would show a
  // lost or doubled character at the seam.
  for (int i = 0; i < CaptureBlockSize + 500; ++i) {
    const uint8_t ch = uint8_t('A' + i % 26);
    CaptureAppend(ch);
    sent.push_back(char(ch));
  }
  EXPECT_EQ(WriteRescueFile(), "RESCUE01.TXT");
  EXPECT_EQ(ReadHostFile("RESCUE01.TXT"), sent);
  // An earlier rescue is never overwritten.
  EXPECT_EQ(WriteRescueFile(), "RESCUE02.TXT");
  // After two rescues the notice names the latest one.
  EXPECT_EQ(TakeRescueNotice(), "RESCUE02.TXT");
  EXPECT_EQ(TakeRescueNotice(), "");  // said once
}

TEST_F(Rescue, SavedOrEmptyBufferNeedsNoRescue) {
  EXPECT_EQ(WriteRescueFile(), "");
  CaptureAppend('x');
  // The character stays in the buffer; clearing the flag alone marks it as saved.
  CaptureDirty = 0;
  EXPECT_EQ(WriteRescueFile(), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(machine::DosDirectory()) / "RESCUE01.TXT"));
}

TEST_F(Rescue, ForeignMarkerContentIsNotShown) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the notice is read.
  std::ofstream(std::filesystem::path(machine::DosDirectory()) / RescueMarkerName) << "../../etc/pw";
  EXPECT_EQ(TakeRescueNotice(), "");
}

}  // namespace

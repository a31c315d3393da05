// Replays the inputs kept in tests/fuzz_corpus/<target>/ (inputs the fuzz programs once failed
// on, and hand-made damaged files of each kind) through the same bodies as the fuzz programs:
// every rule a loader promises must hold for each of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fuzz/fuzz_bodies.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Body = std::string (*)(const uint8_t*, size_t);

TEST(FuzzRegressions, EveryKeptInputKeepsTheLoadersRules) {
  const struct {
    const char* target;
    Body body;
  } targets[] = {
      {"message_catalogue", fuzz_bodies::MessageCatalogue},
      {"station_settings", fuzz_bodies::StationSettingsFile},
      {"load_text", fuzz_bodies::LoadText},
      {"key_script", fuzz_bodies::KeyScript},
      {"signal_source", fuzz_bodies::SignalSource},
  };
  for (const auto& target : targets) {
    const fs::path folder = fs::path(TALVO_SOURCE_DIR) / "tests" / "fuzz_corpus" / target.target;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int inputs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string bytes = ReadAll(entry.path());
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(target.body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
      ++inputs;
    }
    EXPECT_GT(inputs, 0) << target.target;
  }
}

// Found by the signal-source fuzz program: a WAV header claiming 1.3 GHz made the receiver
// filter ask for gigabytes. Rates outside those of --rate are refused before the screen starts.
TEST(FuzzRegressions, SoundFileRateOutsideTheRawRangeIsRefusedWithAMessage) {
  const std::string bytes = ReadAll(fs::path(TALVO_SOURCE_DIR) /
                                    "tests/fuzz_corpus/signal_source/sound_file_huge_rate");
  ASSERT_GT(bytes.size(), 1u);
  const std::string path = fuzz_bodies::FuzzDirectory() + "/HUGE.WAV";
  std::ofstream(path, std::ios::binary) << bytes.substr(1);
  host::Options options;
  options.inputGiven = true;
  options.input = path;
  try {
    host::OpenSignalSource(options);
    ADD_FAILURE() << "the file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("sample rate 1342178280 Hz"), std::string::npos) << e.what();
  }
}

}  // namespace

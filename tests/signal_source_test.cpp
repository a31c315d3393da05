// Signal sources: sound files, raw PCM, the demo, and their errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "host/signal_input.h"
#include "host/signal_sources.h"
#include "machine/clock.h"

namespace {

namespace fs = std::filesystem;

const std::string kRecordings = TALVO_RECORDINGS_DIR;

fs::path TempDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("talvo_signal_test_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Writes a WAV file of `frames` frames; `value(frame, channel)` gives the samples.
template <typename Value>
std::string WriteWav(const std::string& name, int rate, int channels, size_t frames, Value value,
                     int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  const std::string path = (TempDir() / name).string();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> block;
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) block.push_back(value(f, c));
    if (block.size() >= 8192 || f + 1 == frames) {
      sf_writef_float(file, block.data(), sf_count_t(block.size() / size_t(channels)));
      block.clear();
    }
  }
  sf_close(file);
  return path;
}

host::Options InputOptions(const std::string& input) {
  host::Options options;
  options.input = input;
  options.inputGiven = true;
  return options;
}

std::string ErrorOf(const host::Options& options) {
  try {
    host::OpenSignalSource(options);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

std::vector<float> ReadAll(host::SampleStream& stream) {
  std::vector<float> all, block(1000);
  for (int guard = 0; guard < 1000000 && !stream.Ended(); ++guard) {
    const size_t n = stream.Read(block.data(), block.size());
    all.insert(all.end(), block.begin(), block.begin() + long(n));
  }
  return all;
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Resident memory; under the address sanitizer the heap in use instead, since its quarantine
// keeps every freed block resident for a while.
long ResidentKilobytes() {
#if defined(__SANITIZE_ADDRESS__)
  return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

TEST(SignalSource, ErrorsAreOneClearLine) {
  const std::string text = (TempDir() / "notes.wav").string();
  std::ofstream(text) << "this is not a sound file\n";
  const std::string empty = WriteWav("empty.wav", 8000, 1, 0, [](size_t, int) { return 0.0f; });
  host::Options badRate = InputOptions("-");
  badRate.rate = 10;
  host::Options badFormat = InputOptions("-");
  badFormat.format = "u8";
  struct Case {
    const char* what;
    host::Options options;
    const char* expected;
  } cases[] = {
      {"missing file", InputOptions((TempDir() / "nothing-here.wav").string()), "No such file"},
      {"directory", InputOptions(TempDir().string()), "directory"},
      {"not a sound file", InputOptions(text), "as a sound file"},
      {"no samples", InputOptions(empty), "no samples"},
      {"unknown device", InputOptions("device:no-such-card-anywhere"), "capture"},
      {"bad raw rate", badRate, "bad raw sample rate 10"},
      {"bad raw format", badFormat, "bad raw sample format"},
      {"empty input", InputOptions(""), "--input needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = ErrorOf(c.options);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(SignalSource, UnreadableFileIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = WriteWav("locked.wav", 8000, 1, 100, [](size_t, int) { return 0.1f; });
  chmod(path.c_str(), 0);
  const std::string message = ErrorOf(InputOptions(path));
  EXPECT_NE(message.find("cannot read " + path), std::string::npos) << message;
}

TEST(SignalSource, StreamingHeaderThatLiesIsReadToTheRealEnd) {
  // The header claims about 2^31 bytes of samples; the file holds 43 s. The samples must be
  // exactly those of the raw copy of the same recording.
  if (access((kRecordings + "/rtty_dwd_50bd_450_8000_badheader.wav").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "recordings not found in " << kRecordings;
  }
  auto wav = host::OpenSoundFile(kRecordings + "/rtty_dwd_50bd_450_8000_badheader.wav");
  const int fd = open((kRecordings + "/rtty_dwd_50bd_450_8000.s16").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto raw = host::OpenRawStream(fd, 8000, "s16");
  const std::vector<float> fromWav = ReadAll(*wav);
  const std::vector<float> fromRaw = ReadAll(*raw);
  close(fd);
  EXPECT_EQ(wav->Rate(), 8000);
  EXPECT_EQ(fromWav.size(), 345000u);
  ASSERT_EQ(fromWav.size(), fromRaw.size());
  EXPECT_TRUE(fromWav == fromRaw);
}

TEST(SignalSource, RawInputStopsCleanlyInTheMiddleOfASample) {
  // 0x4000 = 0.5 and 0xC000 = -0.5 as s16; 0.25f and -1.0f as f32; a stray byte at the end.
  const std::vector<uint8_t> s16 = {0x00, 0x40, 0x00, 0xC0, 0x7F};
  std::vector<uint8_t> f32(8);
  const float values[2] = {0.25f, -1.0f};
  std::memcpy(f32.data(), values, 8);
  f32.insert(f32.end(), {0x01, 0x02, 0x03});
  struct Case {
    const char* format;
    std::vector<uint8_t> bytes;
    std::vector<float> expected;
  } cases[] = {{"s16", s16, {0.5f, -0.5f}}, {"f32", f32, {0.25f, -1.0f}}};
  for (const Case& c : cases) {
    for (bool pipeInput : {true, false}) {
      SCOPED_TRACE(std::string(c.format) + (pipeInput ? " pipe" : " file"));
      int fd;
      if (pipeInput) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        close(fds[1]);
        fd = fds[0];
      } else {
        const std::string path = (TempDir() / "raw.pcm").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), long(c.bytes.size()));
        fd = open(path.c_str(), O_RDONLY);
      }
      machine::SetPace(machine::Pace::Fast);
      {
        auto stream = host::OpenRawStream(fd, 48000, c.format);
        EXPECT_EQ(stream->IsLive(), pipeInput);
        EXPECT_EQ(ReadAll(*stream), c.expected);
        EXPECT_TRUE(stream->Ended());
      }
      close(fd);
    }
  }
}

TEST(SignalSource, MultiChannelFilesAreMixedToMono) {
  const std::string path = WriteWav("stereo.wav", 11025, 2, 3000, [](size_t, int c) { return c == 0 ? 0.5f : -0.1f; });
  auto stream = host::OpenSoundFile(path);
  const std::vector<float> samples = ReadAll(*stream);
  ASSERT_EQ(samples.size(), 3000u);
  for (float s : samples) ASSERT_NEAR(s, 0.2f, 1e-6);
}

TEST(SignalSource, LongFilesStreamInFlatMemoryAndGoSilentAtTheEnd) {
  // Three minutes at 48 kHz: 35 MB of samples if the file were loaded whole, and 1.4 million
  // edges of a 4000 Hz tone (11 MB if the edges handed out were kept).
  const double rate = 48000;
  const double seconds = 180;
  const size_t frames = size_t(seconds * rate);
  const std::string path = WriteWav(
      "long.wav", int(rate), 1, frames,
      [&](size_t f, int) { return float(0.5 * std::sin(2 * std::numbers::pi * 4000 * double(f) / rate + 0.3)); },
      SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const long before = ResidentKilobytes();
  // Every edge counted: without mark hold, which keeps the menu's output silent until a tone
  // stands in the band (4000 Hz lies above it).
  host::Options options = InputOptions(path);
  options.frontEnd.markHold = false;
  auto source = host::OpenSignalSource(options);
  const uint64_t end = uint64_t(seconds * machine::kTimerCountsPerSecond);
  size_t edges = 0;
  long peak = 0, settled = 0;
  const uint64_t settle = uint64_t(10 * machine::kTimerCountsPerSecond);
  // Small steps, as the machine's clock takes them.
  for (uint64_t limit = 0; limit < end + 2000000; limit += machine::kPollQuantum) {
    while (source->NextEdge(limit)) ++edges;
    if (limit % (machine::kPollQuantum * 10000) == 0) {
      peak = std::max(peak, ResidentKilobytes());
      // After ten seconds the buffers, tables and library code in use are all in.
      if (settled == 0 && limit >= settle) settled = peak;
    }
  }
  // Opening the file and starting to decode take a few MB (buffers, the spectrum's tables, code
  // pages); the rest of the three minutes may add next to nothing.
  EXPECT_GT(settled, 0);
  EXPECT_LT(peak - before, 8 * 1024) << "kB resident while streaming";
  EXPECT_LT(peak - settled, 512) << "kB more resident after the first ten seconds";
  EXPECT_NEAR(double(edges), seconds * 8000, 3);
  EXPECT_FALSE(source->NextEdge(UINT64_MAX).has_value());
  fs::remove(path);
}

TEST(SignalSource, DemoLoopsForEverAndIsTheSameEachTime) {
  auto a = host::OpenDemoStream();
  auto b = host::OpenDemoStream();
  std::vector<float> blockA(8000), blockB(8000);
  // Four and a half minutes: past the end of the first pass.
  for (int second = 0; second < 270; ++second) {
    ASSERT_EQ(a->Read(blockA.data(), blockA.size()), blockA.size());
    ASSERT_EQ(b->Read(blockB.data(), blockB.size()), blockB.size());
    ASSERT_TRUE(blockA == blockB);
  }
  EXPECT_FALSE(a->Ended());
  // The demo opens as a source with edges in its first second (the steady mark before the RTTY).
  auto source = host::OpenSignalSource(InputOptions("demo"));
  int edges = 0;
  while (source->NextEdge(uint64_t(machine::kTimerCountsPerSecond))) ++edges;
  EXPECT_NEAR(edges, 2 * 1115, 20);
}

TEST(Speaker, HeadlessRunsAreSilent) {
  host::Options options;
  options.headless = true;
  EXPECT_EQ(host::OpenSpeaker(options), nullptr);
}

TEST(SignalSource, NoneGivesNoEdges) {
  auto source = host::OpenSignalSource(InputOptions("none"));
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->NextEdge(UINT64_MAX).has_value());
}

}  // namespace

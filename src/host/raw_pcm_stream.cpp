// Raw little-endian mono PCM (s16 or f32) from a file descriptor, standard input in practice:
// a plain file is read directly, a pipe by a reader thread into the live queue.
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/queued_stream.h"
#include "host/signal_sources.h"

namespace host {
namespace {

// Raw PCM: little-endian mono, s16 or f32. A partial sample at the end is dropped.
class RawDecoder {
 public:
  explicit RawDecoder(bool f32) : bytesPerSample_(f32 ? 4 : 2), f32_(f32) {}
  size_t BytesPerSample() const { return bytesPerSample_; }
  // Converts whole samples of `bytes`; the leftover bytes stay in `carry`.
  size_t Convert(const uint8_t* bytes, size_t count, std::vector<uint8_t>& carry, float* out) const {
    size_t n = 0;
    size_t i = 0;
    while (!carry.empty() && i < count) {
      carry.push_back(bytes[i++]);
      if (carry.size() == bytesPerSample_) {
        out[n++] = Decode(carry.data());
        carry.clear();
      }
    }
    for (; i + bytesPerSample_ <= count; i += bytesPerSample_) out[n++] = Decode(bytes + i);
    carry.insert(carry.end(), bytes + i, bytes + count);
    return n;
  }

 private:
  float Decode(const uint8_t* p) const {
    if (f32_) {
      const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      float f;
      std::memcpy(&f, &u, 4);
      return std::isfinite(f) ? f : 0.0f;
    }
    return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
  }
  size_t bytesPerSample_;
  bool f32_;
};

// A plain file on standard input: read directly, blocking reads are as quick as a disk.
class RawFileStream : public SampleStream {
 public:
  RawFileStream(int fd, double rate, bool f32) : fd_(fd), rate_(rate), decoder_(f32) {}
  double Rate() const override { return rate_; }
  bool Ended() const override { return ended_; }
  size_t Read(float* out, size_t count) override {
    bytes_.resize(count * decoder_.BytesPerSample());
    size_t n = 0;
    while (n == 0 && !ended_) {
      const size_t want = (count - n) * decoder_.BytesPerSample() - carry_.size();
      const ssize_t got = ::read(fd_, bytes_.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;
        break;
      }
      n += decoder_.Convert(bytes_.data(), size_t(got), carry_, out + n);
    }
    return n;
  }

 private:
  int fd_;
  double rate_;
  RawDecoder decoder_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> carry_;
  bool ended_ = false;
};

// A pipe (an SDR program) on standard input: a thread reads it into the queue, so that in real
// pace the screen never stalls on a read.
class RawPipeStream : public QueuedStream {
 public:
  RawPipeStream(int fd, double rate, bool f32) : QueuedStream(rate), fd_(fd), decoder_(f32) {
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~RawPipeStream() override {
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
    ReportSilence("standard input");
  }

 private:
  void ReadLoop() {
    std::vector<uint8_t> bytes(16384);
    std::vector<uint8_t> carry;
    std::vector<float> samples(bytes.size());
    while (!stop_.load()) {
      // Wait for data with a time-out so that the destructor can stop the thread.
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd_, &set);
      struct timeval tv{0, 50000};
      const int ready = select(fd_ + 1, &set, nullptr, nullptr, &tv);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      const ssize_t got = ready > 0 ? ::read(fd_, bytes.data(), bytes.size()) : -1;
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      // A pipe can wait: rather than drop samples, hold the writer back until there is room.
      const size_t n = decoder_.Convert(bytes.data(), size_t(got), carry, samples.data());
      while (!stop_.load() && queue_.Size() + n > kQueueCapacity)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Arrived(samples.data(), n);
    }
    finished_.store(true, std::memory_order_release);
  }

  int fd_;
  RawDecoder decoder_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<SampleStream> OpenRawStream(int fd, int rate, const std::string& format) {
  if (rate < 1000 || rate > 1000000)
    throw std::runtime_error("bad raw sample rate " + std::to_string(rate) + " (--rate takes 1000 to 1000000 Hz)");
  if (format != "s16" && format != "f32")
    throw std::runtime_error("bad raw sample format '" + format + "' (--format takes s16 or f32)");
  struct stat st{};
  if (fstat(fd, &st) != 0) throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
  if (isatty(fd)) throw std::runtime_error("--input - reads raw PCM from standard input, but it is a terminal");
  const bool f32 = format == "f32";
  if (S_ISREG(st.st_mode)) return std::make_unique<RawFileStream>(fd, rate, f32);
  return std::make_unique<RawPipeStream>(fd, rate, f32);
}

}  // namespace host

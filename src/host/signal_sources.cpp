// Signal sources: sound files (libsndfile), raw PCM on standard input, capture devices
// (PortAudio), the built-in demo, and none. Each becomes a SampleStream that the limiter pulls
// from as the machine's clock advances; nothing is ever loaded whole.
#include "host/signal_sources.h"

#include <fcntl.h>
#include <poll.h>
#include <portaudio.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/receiver_context.h"
#include "host/replay_input.h"
#include "host/signal_input.h"
#include "machine/clock.h"
#include "synth/signal_synth.h"

namespace host {
namespace {

// ---------------------------------------------------------------------------------------------
// No input: the limiter output never changes level.
class SilentSource : public machine::EdgeSource {
 public:
  std::optional<uint64_t> NextEdge(uint64_t) override { return std::nullopt; }
};

// Why a sound file's format cannot be used; empty when it can. The header's rate sizes the
// receiver filter's spectrum: it is kept to the range of --rate.
std::string UnusableSoundFormat(const SF_INFO& info) {
  if (info.channels < 1 || info.samplerate < 1) return "no channels or no sample rate";
  if (info.samplerate < 1000 || info.samplerate > 1000000)
    return "sample rate " + std::to_string(info.samplerate) + " Hz (1000 to 1000000 Hz are read)";
  return {};
}

// ---------------------------------------------------------------------------------------------
// Sound files. The frame count in the header is never used: a streaming header may claim
// gigabytes, so the file is read until libsndfile reports its real end.
class SoundFileStream : public SampleStream {
 public:
  SoundFileStream(SNDFILE* file, const SF_INFO& info, std::string path)
      : file_(file), channels_(info.channels), rate_(info.samplerate), info_(info), path_(std::move(path)) {
    interleaved_.resize(kFrames * size_t(channels_));
  }
  ~SoundFileStream() override {
    sf_close(file_);
    if (damagedParts_ > 0)
      std::fprintf(stderr, "talvo: %s: %d damaged part%s skipped, %.1f s of audio (%lld frames) received as silence\n",
                   path_.c_str(), damagedParts_, damagedParts_ == 1 ? "" : "s", double(skippedFrames_) / rate_,
                   static_cast<long long>(skippedFrames_));
  }

  double Rate() const override { return rate_; }
  bool Ended() const override { return ended_ && pendingCount_ == 0; }

  // Reads the first samples at once so that an empty file is an error before the screen starts.
  size_t Prefetch() {
    pendingCount_ = ReadFrames(pending_, kFrames);
    return pendingCount_;
  }

  size_t Read(float* out, size_t count) override {
    size_t n = 0;
    if (pendingCount_ > 0) {
      n = std::min(count, pendingCount_);
      std::copy(pending_.begin() + long(pendingOffset_), pending_.begin() + long(pendingOffset_ + n), out);
      pendingOffset_ += n;
      pendingCount_ -= n;
      if (pendingCount_ == 0) pending_.clear();
      if (n == count) return n;
    }
    return n + ReadFrames(out + n, count - n);
  }

 private:
  static constexpr size_t kFrames = 4096;

  size_t ReadFrames(std::vector<float>& into, size_t frames) {
    into.resize(frames);
    const size_t n = ReadFrames(into.data(), frames);
    into.resize(n);
    return n;
  }

  size_t ReadFrames(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames && !ended_) {
      if (silenceOwed_ > 0) {  // the part of a damaged frame that was skipped
        const size_t n = size_t(std::min<sf_count_t>(silenceOwed_, sf_count_t(frames - done)));
        std::fill(out + done, out + done + n, 0.0f);
        silenceOwed_ -= sf_count_t(n);
        done += n;
        continue;
      }
      const size_t want = std::min(frames - done, kFrames);
      const sf_count_t got = sf_readf_float(file_, interleaved_.data(), sf_count_t(want));
      if (got <= 0) {
        if (SkipDamage()) continue;
        ended_ = true;
        break;
      }
      position_ += got;
      if (channels_ == 1) {
        std::copy(interleaved_.begin(), interleaved_.begin() + got, out + done);
      } else {
        // Several channels are mixed to mono: their average.
        for (sf_count_t f = 0; f < got; ++f) {
          float sum = 0;
          for (int c = 0; c < channels_; ++c) sum += interleaved_[size_t(f) * size_t(channels_) + size_t(c)];
          out[done + size_t(f)] = sum / float(channels_);
        }
      }
      done += size_t(got);
    }
    return done;
  }

  // A FLAC file with a damaged frame: libFLAC loses its sync there and the read ends, with an
  // error, although the rest of the file is good. The file is opened again and entered a step
  // further on, until a seek there succeeds (the header's frame count bounds the search); the
  // part skipped becomes silence, so that what follows keeps its time. False at the real end.
  bool SkipDamage() {
    if (sf_error(file_) == SF_ERR_NO_ERROR || (info_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC) return false;
    constexpr sf_count_t kStep = 1024;
    ++damagedParts_;
    for (sf_count_t target = position_ + kStep; info_.frames > 0 && target < info_.frames; target += kStep) {
      SF_INFO info{};
      SNDFILE* again = sf_open(path_.c_str(), SFM_READ, &info);
      if (!again) break;
      if (sf_seek(again, target, SEEK_SET) == target) {
        sf_close(file_);
        file_ = again;
        silenceOwed_ += target - position_;
        skippedFrames_ += target - position_;
        position_ = target;
        return true;
      }
      sf_close(again);
    }
    if (info_.frames > position_) skippedFrames_ += info_.frames - position_;  // nothing good after it
    return false;
  }

  SNDFILE* file_;
  int channels_;
  double rate_;
  SF_INFO info_;
  std::string path_;
  sf_count_t position_ = 0;      // frames read or skipped so far
  sf_count_t silenceOwed_ = 0;   // frames of a skipped part not yet delivered as silence
  sf_count_t skippedFrames_ = 0;
  int damagedParts_ = 0;
  std::vector<float> interleaved_;
  std::vector<float> pending_;
  size_t pendingOffset_ = 0;
  size_t pendingCount_ = 0;
  bool ended_ = false;
};

// ---------------------------------------------------------------------------------------------
// Single-producer, single-consumer queue of samples. The producer (a sound library's callback
// or a reader thread) never blocks and never allocates; when the queue is full it drops and
// counts what it could not store.
class SampleQueue {
 public:
  explicit SampleQueue(size_t capacityPowerOfTwo) : buffer_(capacityPowerOfTwo), mask_(capacityPowerOfTwo - 1) {}

  void Push(const float* samples, size_t count) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t room = buffer_.size() - (tail - head);
    const size_t n = std::min(room, count);
    for (size_t i = 0; i < n; ++i) buffer_[(tail + i) & mask_] = samples[i];
    tail_.store(tail + n, std::memory_order_release);
    if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
  }
  size_t Pop(float* out, size_t count) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t n = std::min(count, tail - head);
    for (size_t i = 0; i < n; ++i) out[i] = buffer_[(head + i) & mask_];
    head_.store(head + n, std::memory_order_release);
    return n;
  }
  size_t Size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed); }
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<float> buffer_;
  size_t mask_;
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
  std::atomic<uint64_t> dropped_{0};
};

// Base of the live streams: samples arrive in a queue. In fast pace the machine has no wall
// clock to wait on, so a read waits for the producer instead of letting time run past audio
// that has not arrived yet.
//
// An input that has sent nothing for kStallSeconds of wall time while its queue stood empty (a
// pipe whose writer hangs, a capture device that has gone away) is taken as silent: from then on
// the stream delivers silence at the wall clock's rate, covering the whole gap, so that machine
// time and keys go on in either pace. Samples that arrive later follow that silence.
class QueuedStream : public SampleStream {
 public:
  static constexpr size_t kQueueCapacity = size_t(1) << 21;  // 43 s at 48 kHz
  static constexpr double kStallSeconds = 1.0;
  explicit QueuedStream(double rate) : rate_(rate), queue_(kQueueCapacity) { lastArrival_.store(WallNanos()); }
  double Rate() const override { return rate_; }
  bool IsLive() const override { return true; }
  bool Ended() const override { return finished_.load(std::memory_order_acquire) && queue_.Size() == 0; }
  size_t Available() const override {
    const size_t n = queue_.Size();
    if (n > 0 || finished_.load(std::memory_order_acquire)) return n;
    if (const size_t silence = SilenceDue()) return silence;
    // In fast pace report at least one so that the limiter reads (and waits) rather than
    // concluding there is nothing.
    return machine::CurrentPace() == machine::Pace::Fast ? 1 : 0;
  }
  uint64_t DroppedSamples() const override { return queue_.Dropped(); }
  size_t Read(float* out, size_t count) override {
    for (;;) {
      if (const size_t n = queue_.Pop(out, count)) {
        dryFrom_ = -1;
        return n;
      }
      if (finished_.load(std::memory_order_acquire)) return 0;
      if (const size_t silence = std::min(count, SilenceDue())) {
        std::fill(out, out + silence, 0.0f);
        silenceSamples_ += silence;
        silenceTotal_ += silence;
        return silence;
      }
      if (machine::CurrentPace() != machine::Pace::Fast) return 0;
      WaitForSamples(0.01);
    }
  }
  void WaitForSamples(double seconds) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (queue_.Size() == 0 && !finished_.load(std::memory_order_acquire) && SilenceDue() == 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

 protected:
  // Called by the producer with every block it stores.
  void Arrived(const float* samples, size_t count) {
    queue_.Push(samples, count);
    lastArrival_.store(WallNanos(), std::memory_order_release);
  }

  // One line on stderr, once the screen is gone, when silence stood in for the input.
  void ReportSilence(const std::string& what) const {
    if (silenceTotal_ == 0) return;
    std::fprintf(stderr, "talvo: %s sent nothing for a while: %.1f s were received as silence\n", what.c_str(),
                 double(silenceTotal_) / rate_);
  }

  double rate_;
  SampleQueue queue_;
  std::atomic<bool> finished_{false};

 private:
  static int64_t WallNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Samples of silence owed now (called with the queue empty): none until kStallSeconds have
  // passed since the last arrival and since the queue ran dry, then the whole gap at the
  // stream's rate, less the silence already given in it.
  size_t SilenceDue() const {
    const int64_t now = WallNanos();
    if (dryFrom_ < 0) dryFrom_ = now;
    const int64_t gapStart = std::max(lastArrival_.load(std::memory_order_acquire), dryFrom_);
    if (double(now - gapStart) < kStallSeconds * 1e9) return 0;
    if (gapStart != silenceFrom_) {  // a new gap: silence is counted from its start
      silenceFrom_ = gapStart;
      silenceSamples_ = 0;
    }
    const double owed = double(now - silenceFrom_) * 1e-9 * rate_ - double(silenceSamples_);
    return owed >= 1 ? size_t(owed) : 0;
  }

  std::atomic<int64_t> lastArrival_{0};
  // Consumer side only: since when the queue has stood empty, the gap being filled and the
  // silence given in it.
  mutable int64_t dryFrom_ = -1;
  mutable int64_t silenceFrom_ = -1;
  mutable uint64_t silenceSamples_ = 0;
  uint64_t silenceTotal_ = 0;
};

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
// A sound file that is not a regular file: a FIFO that an SDR program writes, a character
// device. It may send nothing for ever, so no read of it is made on the program's own thread:
// a pump thread moves its bytes, waiting on them with a time-out, into a pipe of our own that
// libsndfile reads on a second thread into the queue. Stopping closes our pipe, which ends
// libsndfile's read wherever it waits. Then it is a live input like a pipe on standard input.
class LiveSoundFileStream : public QueuedStream {
 public:
  // Opens `path` and waits for the sound file's header (whose rate the front end needs),
  // saying on stderr after a second that it waits; signals still have their default effect
  // here, so any of them ends the wait. Throws with libsndfile's reason for a bad header.
  explicit LiveSoundFileStream(const std::string& path) : QueuedStream(0), path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      close(fd_);
      throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    pipeRead_ = ends[0];
    pipeWrite_ = ends[1];
    pump_ = std::thread([this] { Pump(); });
    decoder_ = std::thread([this] { Decode(); });
    std::unique_lock<std::mutex> lock(mutex_);
    if (!headerDone_.wait_for(lock, std::chrono::seconds(1), [this] { return header_; })) {
      std::fprintf(stderr, "talvo: waiting for %s to send a sound file\n", path.c_str());
      headerDone_.wait(lock, [this] { return header_; });
    }
    const std::string error = error_;
    lock.unlock();
    if (!error.empty()) {
      Stop();
      throw std::runtime_error("cannot read " + path + " as a sound file: " + error);
    }
    rate_ = info_.samplerate;
  }
  ~LiveSoundFileStream() override {
    Stop();
    ReportSilence(path_);
  }

 private:
  void Stop() {
    stop_.store(true);
    if (pump_.joinable()) pump_.join();
    if (decoder_.joinable()) decoder_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The threads leave every signal to the program's own thread, and a write into our pipe
  // after libsndfile has given up on it fails with EPIPE instead of raising SIGPIPE.
  static void BlockSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
  }

  // The input's bytes into our pipe until the input ends or the stream stops; closing the
  // pipe's write end then gives libsndfile its end of file.
  void Pump() {
    BlockSignals();
    std::vector<uint8_t> bytes(16384);
    while (!stop_.load()) {
      pollfd in{fd_, POLLIN, 0};
      if (poll(&in, 1, 50) <= 0) continue;
      const ssize_t got = ::read(fd_, bytes.data(), bytes.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      for (ssize_t put = 0; put < got && !stop_.load();) {
        pollfd out{pipeWrite_, POLLOUT, 0};
        if (poll(&out, 1, 50) <= 0) continue;
        const ssize_t n = ::write(pipeWrite_, bytes.data() + put, size_t(got - put));
        if (n < 0 && errno != EINTR && errno != EAGAIN) return Closed();
        if (n > 0) put += n;
      }
    }
    Closed();
  }
  void Closed() {
    close(pipeWrite_);
    pipeWrite_ = -1;
  }

  void Decode() {
    BlockSignals();
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(pipeRead_, SFM_READ, &info, SF_TRUE);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!file) {
        error_ = sf_strerror(nullptr);
        close(pipeRead_);
      } else {
        error_ = UnusableSoundFormat(info);
      }
      info_ = info;
      header_ = true;
    }
    headerDone_.notify_all();
    if (file && error_.empty()) {
      const size_t channels = size_t(info.channels);
      std::vector<float> frames(4096 * channels), mono(4096);
      for (;;) {
        const sf_count_t got = sf_readf_float(file, frames.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
          float sum = 0;
          for (size_t c = 0; c < channels; ++c) sum += frames[size_t(f) * channels + c];
          mono[size_t(f)] = sum / float(channels);
        }
        while (!stop_.load() && queue_.Size() + size_t(got) > kQueueCapacity)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop_.load()) break;
        Arrived(mono.data(), size_t(got));
      }
    }
    if (file) sf_close(file);
    finished_.store(true, std::memory_order_release);
  }

  std::string path_;
  int fd_ = -1, pipeRead_ = -1, pipeWrite_ = -1;
  std::mutex mutex_;
  std::condition_variable headerDone_;
  bool header_ = false;
  std::string error_;
  SF_INFO info_{};
  std::atomic<bool> stop_{false};
  std::thread pump_, decoder_;
};

// ---------------------------------------------------------------------------------------------
// The demo: the synthesised loop, generated as it is read.
class DemoStream : public SampleStream {
 public:
  DemoStream() : renderer_(synth::DemoProgram(), Settings()) {}
  double Rate() const override { return synth::kDemoRate; }
  bool Ended() const override { return false; }
  size_t Read(float* out, size_t count) override { return renderer_.Render(out, count); }

 private:
  static synth::RenderSettings Settings() {
    synth::RenderSettings s;
    s.rate = synth::kDemoRate;
    s.amplitude = 0.3;
    s.snrDb = synth::kDemoSnrDb;
    s.seed = 2026;
    s.loop = true;
    return s;
  }
  synth::ToneRenderer renderer_;
};

// ---------------------------------------------------------------------------------------------
// Capture through PortAudio. The callback only copies samples into the queue.
//
// A device that goes away can leave the sound library's thread blocked in a read for ever, and
// stopping the stream waits for that thread. So the stream is stopped by a thread of its own,
// waited for a second at most; if it does not come back it is left behind (with the library,
// which the end of the program then does not shut down), and the callback, should it ever run
// again, finds its stream gone.
std::atomic<bool> g_captureLeftBehind{false};

class CaptureStream : public QueuedStream {
 public:
  explicit CaptureStream(double rate, std::string name) : QueuedStream(rate), name_(std::move(name)) {}
  bool StartsWhenAsked() const override { return true; }
  ~CaptureStream() override {
    if (!stream_) return;
    {
      std::lock_guard<std::mutex> lock(link_->mutex);
      link_->stream = nullptr;
    }
    struct Stopper {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
    };
    auto stopper = std::make_shared<Stopper>();
    bool stopped;
    {
      QuietStderr quiet;
      std::thread([stream = stream_, stopper] {
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        std::lock_guard<std::mutex> lock(stopper->mutex);
        stopper->finished = true;
        stopper->done.notify_all();
      }).detach();
      std::unique_lock<std::mutex> lock(stopper->mutex);
      stopped = stopper->done.wait_for(lock, std::chrono::seconds(1), [&] { return stopper->finished; });
    }
    if (!stopped) {
      g_captureLeftBehind.store(true);
      (void)link_.release();  // the library may still call back with it
    }
    ReportSilence("the capture device '" + name_ + "'");
  }
  void Open(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = 1;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = info ? info->defaultLowInputLatency : 0.05;
    link_->stream = this;
    QuietStderr quiet;
    PaError err = Pa_OpenStream(&stream_, &in, nullptr, rate_, paFramesPerBufferUnspecified, paNoFlag,
                                &CaptureStream::Callback, link_.get());
    if (err == paNoError) err = Pa_StartStream(stream_);
    if (err != paNoError) {
      if (stream_) Pa_CloseStream(stream_);
      stream_ = nullptr;
      throw std::runtime_error("cannot open capture device '" + name_ + "': " + Pa_GetErrorText(err));
    }
  }

 private:
  // What the callback reaches the stream through; the stream is taken away before it stops.
  struct Link {
    std::mutex mutex;
    CaptureStream* stream = nullptr;
  };
  static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* userData) {
    auto* link = static_cast<Link*>(userData);
    // Never waits: only while the stream is being taken away is the lock held elsewhere.
    std::unique_lock<std::mutex> lock(link->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !link->stream) return paContinue;
    if (input) link->stream->Arrived(static_cast<const float*>(input), frames);
    return paContinue;
  }
  std::string name_;
  std::unique_ptr<Link> link_ = std::make_unique<Link>();
  PaStream* stream_ = nullptr;
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Finds a capture device by exact name, then by a part of its name, then by its number.
PaDeviceIndex FindCaptureDevice(const std::string& name) {
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0 && name == info->name) return i;
  }
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0 && Lower(info->name).find(Lower(name)) != std::string::npos) return i;
  }
  char* end = nullptr;
  const long index = std::strtol(name.c_str(), &end, 10);
  if (!name.empty() && *end == 0 && index >= 0 && index < count) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(PaDeviceIndex(index));
    if (info && info->maxInputChannels > 0) return PaDeviceIndex(index);
  }
  return paNoDevice;
}

constexpr const char* kNoDeviceHelp =
    "no audio capture device found; use --input demo for the built-in test signal, "
    "or --input FILE for a sound file (WAV, FLAC, OGG), or --input - for raw PCM on standard input";

std::unique_ptr<SampleStream> OpenCapture(const std::string& name, bool explicitDefault) {
  if (!EnsurePortAudio()) {
    if (name.empty() && !explicitDefault) throw std::runtime_error(kNoDeviceHelp);
    throw std::runtime_error("cannot use audio capture: the sound system does not start");
  }
  PaDeviceIndex device;
  {
    QuietStderr quiet;
    device = name.empty() ? Pa_GetDefaultInputDevice() : FindCaptureDevice(name);
  }
  if (device == paNoDevice) {
    if (!name.empty()) throw std::runtime_error("unknown capture device '" + name + "' (see --list-devices)");
    throw std::runtime_error(kNoDeviceHelp);
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const std::string shownName = info ? info->name : name;
  const double rate = info && info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000;
  auto stream = std::make_unique<CaptureStream>(rate, shownName);
  stream->Open(device);
  return stream;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
QuietStderr::QuietStderr() {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

QuietStderr::~QuietStderr() {
  if (saved_ >= 0) {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

bool EnsurePortAudio() {
  static const bool ready = [] {
    QuietStderr quiet;
    if (Pa_Initialize() != paNoError) return false;
    std::atexit([] {
      if (g_captureLeftBehind.load()) return;  // shutting down would wait for it
      QuietStderr quietAtExit;
      Pa_Terminate();
    });
    return true;
  }();
  return ready;
}

std::unique_ptr<SampleStream> OpenSoundFile(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw std::runtime_error("cannot open " + path + ": it is a directory");
  if (access(path.c_str(), R_OK) != 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::make_unique<LiveSoundFileStream>(path);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error("cannot read " + path + " as a sound file: " + sf_strerror(nullptr));
  if (const std::string reason = UnusableSoundFormat(info); !reason.empty()) {
    sf_close(file);
    throw std::runtime_error("cannot read " + path + " as a sound file: " + reason);
  }
  auto stream = std::make_unique<SoundFileStream>(file, info, path);
  if (stream->Prefetch() == 0) throw std::runtime_error(path + " holds no samples");
  return stream;
}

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

std::unique_ptr<SampleStream> OpenDemoStream() { return std::make_unique<DemoStream>(); }

std::unique_ptr<SampleStream> OpenSampleStream(const Options& options) {
  if (!options.inputGiven) return OpenCapture("", false);
  const std::string& input = options.input;
  if (input == "none") return nullptr;
  if (input == "demo") return OpenDemoStream();
  if (input == "-") return OpenRawStream(STDIN_FILENO, options.rate, options.format);
  if (input == "device") return OpenCapture("", true);
  if (input.rfind("device:", 0) == 0) {
    const std::string name = input.substr(7);
    if (name.empty()) return OpenCapture("", true);
    return OpenCapture(name, true);
  }
  if (input.empty()) throw std::runtime_error("--input needs a value: none, demo, -, device, device:NAME or a file");
  return OpenSoundFile(input);
}

std::unique_ptr<machine::EdgeSource> OpenSignalSource(const Options& options) {
  std::unique_ptr<SampleStream> stream = OpenSampleStream(options);
  if (!stream) return std::make_unique<SilentSource>();
  // A file plays again with --loop and on the restart key, each time through a new front end.
  return ReplayableSignal(std::move(stream), options, [options](std::unique_ptr<SampleStream> stream) {
    std::unique_ptr<SampleFilter> frontEnd = MakeReceiverFrontEnd(stream->Rate(), options.frontEnd);
    auto limiter = std::make_unique<Limiter>(std::move(stream));
    limiter->SetFilter(std::move(frontEnd));
    return std::unique_ptr<machine::EdgeSource>(std::move(limiter));
  });
}

void ListCaptureDevices() {
  if (!EnsurePortAudio()) {
    std::printf("no capture devices (the sound system does not start)\n");
    return;
  }
  int shown = 0;
  PaDeviceIndex defaultDevice;
  {
    QuietStderr quiet;
    defaultDevice = Pa_GetDefaultInputDevice();
  }
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels < 1) continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    std::printf("%c %d: %s (%s, %d channels, %.0f Hz)\n", i == defaultDevice ? '*' : ' ', i, info->name,
                api ? api->name : "?", info->maxInputChannels, info->defaultSampleRate);
    ++shown;
  }
  if (shown == 0) std::printf("no capture devices\n");
  else std::printf("(* = default; use --input device:NAME with a name, a part of it, or the number)\n");
}

}  // namespace host

// A sound file that is not a regular file (a FIFO that an SDR program writes, a character
// device), read as a live input by threads of its own.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "host/queued_stream.h"
#include "host/signal_source_parts.h"

namespace host {
namespace {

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

}  // namespace

std::unique_ptr<SampleStream> OpenLiveSoundFile(const std::string& path) {
  return std::make_unique<LiveSoundFileStream>(path);
}

}  // namespace host

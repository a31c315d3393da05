// Sound files through libsndfile: mixed to mono, read until their real end, with the parts of a
// damaged FLAC file skipped as silence. A file that is not a regular one goes to the live reader.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/signal_source_parts.h"
#include "host/signal_sources.h"

namespace host {

std::string UnusableSoundFormat(const SF_INFO& info) {
  if (info.channels < 1 || info.samplerate < 1) return "no channels or no sample rate";
  if (info.samplerate < 1000 || info.samplerate > 1000000)
    return "sample rate " + std::to_string(info.samplerate) + " Hz (1000 to 1000000 Hz are read)";
  return {};
}

namespace {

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
      // Mono is read straight into place; several channels through the interleaved buffer.
      float* const into = channels_ == 1 ? out + done : interleaved_.data();
      const sf_count_t got = sf_readf_float(file_, into, sf_count_t(want));
      if (got <= 0) {
        if (SkipDamage()) continue;
        ended_ = true;
        break;
      }
      position_ += got;
      if (channels_ > 1) {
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

}  // namespace

std::unique_ptr<SampleStream> OpenSoundFile(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw std::runtime_error("cannot open " + path + ": it is a directory");
  if (access(path.c_str(), R_OK) != 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return OpenLiveSoundFile(path);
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

}  // namespace host

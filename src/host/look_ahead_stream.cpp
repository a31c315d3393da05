// The decode command's look-ahead (see look_ahead_stream.h).
#include "host/look_ahead_stream.h"

#include <algorithm>
#include <cmath>

#include "machine/host_interfaces.h"

namespace host {

// inner_ is declared before recent_, so it already owns the stream when its rate sizes the ring.
// The ring has at least one slot even for zero seconds: with none, Remember would never finish and
// Recent would take a remainder by zero.
LookAheadStream::LookAheadStream(std::unique_ptr<SampleStream> inner, double recentSeconds)
    : inner_(std::move(inner)), recent_(std::max<size_t>(1, size_t(recentSeconds * inner_->Rate()))) {}

// True also when the input ended early, so the caller must check how much is held. Half a second
// at 48000 Hz wants 24000 samples: with full reads, five blocks of 4096 and a last one of 3520.
bool LookAheadStream::ReadAhead(double seconds) {
  const size_t wanted = size_t(seconds * Rate());
  float block[4096];
  while (held_.size() < wanted && !inner_->Ended()) {
    if (machine::PendingStopSignal() != 0) return false;
    const size_t n = inner_->Read(block, std::min(std::size(block), wanted - held_.size()));
    if (n == 0) {
      inner_->WaitForSamples(0.05);
      continue;
    }
    held_.insert(held_.end(), block, block + n);
  }
  return true;
}

void LookAheadStream::KeepLast(double seconds) {
  const size_t keep = size_t(seconds * Rate());
  if (held_.size() > keep) held_.erase(held_.begin(), held_.end() - long(keep));
}

// These are indexes into held_, so call this after the last KeepLast and before the first Read.
// Ranges are cut to what is held: with 1000 samples, fillFrom 900 and fillLength 300 leave a fill
// of 100.
void LookAheadStream::PlayLeadIn(size_t count, size_t pause, size_t fillFrom, size_t fillLength) {
  leadIn_ = std::min(count, held_.size());
  leadSilence_ = pause;
  fillFrom_ = std::min(fillFrom, held_.size());
  fillLength_ = std::min(fillLength, held_.size() - fillFrom_);
  leadGiven_ = 0;
}

size_t LookAheadStream::Read(float* out, size_t count) {
  size_t done = 0;
  while (done < count && leadGiven_ < leadIn_ + leadSilence_) {
    // This wraps while the lead-in plays, but the value is used only in the pause.
    const size_t inPause = leadGiven_ - leadIn_;
    out[done++] = leadGiven_ < leadIn_ ? held_[leadGiven_]
                  : fillLength_ > 0    ? held_[fillFrom_ + inPause % fillLength_]
                                       : 0.0f;
    ++leadGiven_;
  }
  if (done < count && heldNext_ < held_.size()) {
    const size_t n = std::min(count - done, held_.size() - heldNext_);
    std::copy_n(held_.begin() + long(heldNext_), n, out + done);
    // The lead-in loop does not call Remember, so Given() and Recent() cover the recording alone.
    Remember(out + done, n);
    heldNext_ += n;
    done += n;
    if (heldNext_ == held_.size()) {  // given out: no longer needed
      held_.clear();
      held_.shrink_to_fit();
      heldNext_ = 0;
    }
  }
  if (done < count && held_.empty()) {
    const size_t n = inner_->Read(out + done, count - done);
    Remember(out + done, n);
    done += n;
  }
  return done;
}

bool LookAheadStream::Ended() const {
  return leadGiven_ >= leadIn_ + leadSilence_ && heldNext_ >= held_.size() && inner_->Ended();
}

size_t LookAheadStream::Available() const {
  const size_t mine = (leadIn_ + leadSilence_ - leadGiven_) + (held_.size() - heldNext_);
  const size_t theirs = inner_->Available();
  // SIZE_MAX is passed on as it is, since adding to it would wrap to a small count.
  return theirs == SIZE_MAX ? SIZE_MAX : mine + theirs;
}

void LookAheadStream::Remember(const float* samples, size_t count) {
  given_ += count;
  while (count > 0) {
    const size_t n = std::min(count, recent_.size() - recentNext_);
    std::copy_n(samples, n, recent_.begin() + long(recentNext_));
    samples += n;
    count -= n;
    recentNext_ += n;
    if (recentNext_ == recent_.size()) {
      recentNext_ = 0;
      recentFull_ = true;
    }
  }
}

std::vector<float> LookAheadStream::Recent(size_t count) const {
  const size_t have = recentFull_ ? recent_.size() : recentNext_;
  count = std::min(count, have);
  std::vector<float> out;
  out.reserve(count);
  // With 5 slots, recentNext_ 2 and count 4, first is 3: slots 3 and 4 are copied, then 0 and 1.
  const size_t first = (recentNext_ + recent_.size() - count) % recent_.size();
  const size_t tail = std::min(count, recent_.size() - first);
  out.insert(out.end(), recent_.begin() + long(first), recent_.begin() + long(first + tail));
  out.insert(out.end(), recent_.begin(), recent_.begin() + long(count - tail));
  return out;
}

}  // namespace host

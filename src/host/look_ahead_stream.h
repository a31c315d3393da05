// The decode command's sample stream: what was read ahead for the mode detection is given out
// again from its first sample, so that nothing the detection looked at is lost, and the latest
// samples given out are kept for another look when the signal changes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/limiter.h"

namespace host {

class LookAheadStream : public SampleStream {
 public:
  // Keeps the last `recentSeconds` of what it gives out.
  LookAheadStream(std::unique_ptr<SampleStream> inner, double recentSeconds);

  // Reads ahead until `seconds` of audio are held or the input has ended (live input is waited
  // for). False when a stop was asked for (Ctrl-C) meanwhile.
  bool ReadAhead(double seconds);
  // Lets go of all but the last `seconds` of what is held (a live input that has shown no signal
  // yet: its start is not kept for ever).
  void KeepLast(double seconds);
  const std::vector<float>& Held() const { return held_; }
  bool InputEnded() const { return inner_->Ended(); }

  // Before the recording: its first `count` samples once, then a pause of `pause` samples filled
  // with held samples [fillFrom, fillFrom + fillLength) over and over (a quiet stretch of the
  // recording: its noise, so that the receiver's level and squelch stay as they were; silence
  // when fillLength is 0).
  void PlayLeadIn(size_t count, size_t pause, size_t fillFrom = 0, size_t fillLength = 0);
  // Samples given before the recording's first one (lead-in and its silence).
  uint64_t LeadIn() const { return leadIn_ + leadSilence_; }
  // Samples of the recording given out so far.
  uint64_t Given() const { return given_; }
  // The latest `count` samples of the recording given out, oldest first.
  std::vector<float> Recent(size_t count) const;

  double Rate() const override { return inner_->Rate(); }
  size_t Read(float* out, size_t count) override;
  bool Ended() const override;
  size_t Available() const override;
  void WaitForSamples(double seconds) override { inner_->WaitForSamples(seconds); }
  bool IsLive() const override { return inner_->IsLive(); }
  uint64_t DroppedSamples() const override { return inner_->DroppedSamples(); }

 private:
  void Remember(const float* samples, size_t count);

  std::unique_ptr<SampleStream> inner_;
  std::vector<float> held_;
  size_t heldNext_ = 0;        // next held sample to give out
  size_t leadIn_ = 0, leadSilence_ = 0, fillFrom_ = 0, fillLength_ = 0;
  size_t leadGiven_ = 0;       // of leadIn_ + leadSilence_
  uint64_t given_ = 0;
  std::vector<float> recent_;  // ring
  size_t recentNext_ = 0;
  bool recentFull_ = false;
};

}  // namespace host

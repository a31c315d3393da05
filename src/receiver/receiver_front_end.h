// The receiver front end before the limiter: which band-pass the audio passes, and how it
// learns centre, shift and mode.
//
// - No handler armed, or a graphics screen on (scopes, bit display): the wide band of a
//   receiver's speech filter, so that the tuning aids show the signal as it is.
// - CW tone handler armed: a narrow filter at the station's centre frequency, followed by a
//   noise-referenced squelch (the comparator's hysteresis set above the noise): between marks
//   band-limited noise would otherwise look like a tone to a half-period detector.
// - FSK handler armed (receive screen, signal analysis): a band of shift + 2 x baud centred
//   between the two tones. Centre and shift are measured from the signal's own spectrum (so a
//   signal away from the station's centre is not hidden from the analysis); until there is a
//   clear measurement, the station's centre frequency and a wide band are used. Once the tones
//   are known, the two-tone keyer takes over, its tone as late as the band-passed audio was.
//
// With AFC the keyer's clean tones lie at the station's centre wherever the signal is (of two
// signals it takes the one nearest the centre), and the CW filter sits on the strongest keyed
// tone in the band; with automatic polarity a signal whose mark is its upper tone goes out with
// mark on the lower one (PolarityDetector); mark hold keys a steady mark while no signal is
// present (MarkHold). A CW screen whose first tone is found away from its filter hears the
// audio of the last frames again through the filter moved there (and from then on a little
// late), so that the marks that went by meanwhile are not lost.
//
// Each block, the front end takes what it must know of the system from its ContextSource.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "receiver/cw_squelch.h"
#include "receiver/cw_tone_tracker.h"
#include "receiver/delay_line.h"
#include "receiver/front_end_settings.h"
#include "receiver/hand_over_delay.h"
#include "receiver/mark_hold.h"
#include "receiver/polarity_detector.h"
#include "receiver/receiver_context.h"
#include "receiver/receiver_filter.h"
#include "receiver/sample_filter.h"
#include "receiver/sample_history.h"
#include "receiver/tone_keyer.h"
#include "receiver/tone_learning.h"

namespace receiver {

// What the front end is doing (for tests and the bench).
enum class FrontEndPlan { None, Wide, Fsk, Cw };

class ReceiverFrontEnd : public SampleFilter {
 public:
  ReceiverFrontEnd(double rate, FrontEndSettings settings, ContextSource context);
  void Process(float* samples, size_t count) override;
  // While the two-tone keyer runs, its tone's crossings rather than its samples.
  bool ProcessToCrossings(float* samples, size_t count, ToneCrossings& crossings) override;
  // While FSK goes through the keyer (or the delay that stands in for it), its delay; CW that
  // heard its first marks again, their look-back.
  size_t Latency() const override;
  // At the menu, pieces no longer than needed (kMenuPieceSeconds at least).
  size_t BlockSamples(size_t whole, size_t needed) override;
  FrontEndPlan Plan() const { return plan_; }
  double Centre() const { return centre_; }
  double Low() const { return low_; }
  double High() const { return high_; }

 private:
  // No one takes the output, and the band changes when someone comes.
  bool AtMenu(const ReceiverContext& context) const;
  // Plan choice: off, the wide band, or narrow for the armed handler.
  FrontEndPlan ChoosePlan(const ReceiverContext& context) const;
  // Sets the band-pass for `plan` (re-designed only when the band moves noticeably).
  void Tune(FrontEndPlan plan, const ReceiverContext& context);
  bool Run(float* samples, size_t count, ToneCrossings* crossings);
  // FSK with the tones known: the keyer sends its tone.
  bool RunKeyer(float* samples, size_t count, ToneCrossings* crossings, const ReceiverContext& context);
  // Everything else: the band-pass (and the CW squelch), delayed like the keyer where it
  // stands in for it.
  void RunBandPass(float* samples, size_t count, const ReceiverContext& context);
  size_t Latency(const ReceiverContext& context) const;
  // The delay made again from the raw audio, as the current band makes it (coming from the
  // keyer: the audio the keyer's tone had still to send).
  void RefillDelay(bool fromKeyer, const ReceiverContext& context);
  // The raw audio of the delay and a second more (at least three characters), for the
  // keyer's start and RefillDelay().
  void KeepHistory(const float* samples, size_t count, const ReceiverContext& context);
  size_t HistoryLength(const ReceiverContext& context) const;
  // The data bits of the characters the keyer regenerates (0: none).
  int RegeneratedBits(const ReceiverContext& context) const;
  // Samples of one character with its start and stop bit.
  size_t CharacterSamples(const ReceiverContext& context) const;
  // What the latest look at the spectrum means for AFC, mark hold and polarity.
  void FollowSignal(const ReceiverContext& context);
  // Whether the signal's upper tone is taken as mark (its tones are then keyed the other way
  // round).
  bool SignalInverted() const;
  // Runs the keyer afresh over the audio before the block about to go through it; how many
  // samples that was.
  size_t PrimeKeyer(const ReceiverContext& context);
  // The polarity detector fed the keyer's latest output; true when its verdict changed (or, in
  // AMTOR, it has just found one).
  bool WatchPolarity(const ReceiverContext& context);
  // AMTOR with automatic polarity: the signal came up a moment ago and its polarity is not
  // known yet. Its characters, framed the wrong way up, could lead the decoder to a wrong
  // phase; a steady mark leads it nowhere.
  bool AwaitingPolarity(const ReceiverContext& context) const;
  // The polarity a start/stop signal's steady mark before its first pair (hintTone_) points to,
  // on the tones about `centre`, `shift` apart, until the framing decides.
  void SuggestPolarity(double centre, double shift, double baud);
  // CW with AFC: on the screen's first tone found away from the filter, the audio the receiver
  // heard as silence meanwhile goes through the moved filter again (kCwLookBackFrames).
  // `count`: the samples of the block being run.
  void FollowCwLookBack(const ReceiverContext& context, size_t count);
  // The steady mark that goes out while the keyer has no tones yet.
  void KeyHeldMark(float* samples, size_t count, const ReceiverContext& context);

  double rate_;
  FrontEndSettings settings_;
  ContextSource context_;
  BandPassFilter filter_;
  ToneLearning learning_;
  ToneKeyer keyer_;
  HandOverDelay delay_;
  SampleHistory history_;
  CwSquelch squelch_;
  CwToneTracker cwTone_;
  DelayLine cwLookBack_;         // CW: the audio heard again, as late as it is long
  bool cwOpened_ = false;        // the CW plan ran in the latest block
  bool cwAwaitingTone_ = false;  // the CW screen has found no tone yet
  // Samples seen at the latest two looks at the spectrum, and at the look before the one that
  // first saw the tone the tracker took.
  uint64_t lastLookAt_ = 0, lookBeforeLast_ = 0, cwToneSince_ = 0;
  int cwToneMissed_ = 2;         // looks running without the tone at the filter (kCwToneGoneLooks at most)
  // The rest of the limiter's block whose first pieces were read at the menu, and the menu's
  // context, which all but the CW screen hear that rest in (see Run()).
  size_t menuBlockLeft_ = 0;
  ReceiverContext menuContext_;
  MarkHold markHold_;
  PolarityDetector polarity_;
  bool keyedInverted_ = false;  // the keyer's tones are keyed the other way round
  bool reprime_ = false;        // the keyer is to run again over the audio before
  bool pairSeen_ = false;       // a pair of tones has been seen since the signal came up
  uint64_t pairSince_ = 0;      // samples seen when it was first seen
  uint64_t samplesSeen_ = 0;
  uint64_t signalSince_ = 0;    // samples seen when the latest signal came up
  // The strongest tone seen while no pair was, and when (samples seen; 0: never).
  double loneTone_ = 0;
  uint64_t loneToneAt_ = 0;
  double hintTone_ = 0;  // the lone tone taken for the steady mark when the pair showed (0: none)
  uint32_t heldPhase_ = 0;      // the phase of the steady mark of KeyHeldMark()
  bool keyerRan_ = false;                         // the latest block went through the keyer
  FrontEndPlan lastNarrow_ = FrontEndPlan::None;  // the latest FSK or CW plan
  FrontEndPlan plan_ = FrontEndPlan::None;
  double centre_ = 0, low_ = 0, high_ = 0;
};

}  // namespace receiver

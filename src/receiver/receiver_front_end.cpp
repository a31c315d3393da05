#include "receiver/receiver_front_end.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "receiver/keyed_tone.h"
#include "receiver/tone_overlap.h"

namespace receiver {
namespace {

// How much audio before the keyer's start it is run on.
constexpr double kPrimingSeconds = 1.0;

// AMTOR: how long after a signal comes up the line is held in mark at most while its polarity
// is not known (the polarity detector needs about half a second).
constexpr double kPolarityWaitSeconds = 2.0;

// A start/stop signal's lone tone at most this long before its pair showed is its steady mark.
constexpr double kIdleHintSeconds = 2.0;

// Mark hold: a signal is present while a pair of tones stands this far above the median power
// of the spectrum, less than the tone learning asks for (a weak SITOR-B signal spreads its
// tones wide); smoothed over half a baud and averaged over four frames, white noise stays below
// 1.6.
constexpr double kPresentStrength = 2.5;

// CW with AFC: looks at the spectrum running that miss the tone at the filter before the squelch
// takes the band for noise alone.
constexpr int kCwToneGoneLooks = 2;

// CW with AFC: the tracker takes a tone that starts at its second look, two of the spectrum's
// frames after the start (the first frames overlap by half) and a frame later. When the CW
// screen finds its first tone away from its filter, the filter moves there and the audio of
// this many frames before goes through it again, as much of it as the receiver heard as
// silence, so that the marks that went by while the filter was elsewhere are heard from the
// first; from then on the text shows that much later.
constexpr double kCwLookBackFrames = 5;

// At the menu the limiter reads pieces of at least this long.
constexpr double kMenuPieceSeconds = 0.001;

// FSK tones that overlap (one hump in the spectrum) are keyed where the hump is once its centre
// lies half a baud from the station's, or this far once the pair has been seen for
// kHumpSettledSeconds: the hump's centre leans with the balance of mark and space, by some 15
// Hz over a text and by 40 Hz over its first characters. Half a baud alone (150 Hz at ASCII
// 300) left a signal 50 or 100 Hz off keyed at the station's centre, where nothing decoded.
constexpr double kHumpAwayHz = 30;
constexpr double kHumpSettledSeconds = 1.0;

}  // namespace

ReceiverFrontEnd::ReceiverFrontEnd(double rate, FrontEndSettings settings, ContextSource context)
    : rate_(rate), settings_(std::move(settings)), context_(std::move(context)), learning_(rate), squelch_(rate) {}

bool ReceiverFrontEnd::AtMenu(const ReceiverContext& context) const {
  return settings_.mode == "auto" && context.armed == ReceiverContext::Armed::Nothing && !context.measuring;
}

size_t ReceiverFrontEnd::BlockSamples(size_t whole, size_t needed) {
  if (!AtMenu(context_())) return whole;
  const size_t piece = std::min(whole, std::max(needed, size_t(std::ceil(kMenuPieceSeconds * rate_))));
  menuBlockLeft_ = whole - piece;
  return piece;
}

FrontEndPlan ReceiverFrontEnd::ChoosePlan(const ReceiverContext& context) const {
  if (settings_.mode == "off") return FrontEndPlan::None;
  if (settings_.mode == "wide" || context.armed == ReceiverContext::Armed::Nothing) return FrontEndPlan::Wide;
  // The tuning aids and the analysis measure the signal as it comes in: no narrow band for them.
  if (context.measuring) return FrontEndPlan::Wide;
  return context.armed == ReceiverContext::Armed::FskHandler ? FrontEndPlan::Fsk : FrontEndPlan::Cw;
}

void ReceiverFrontEnd::Tune(FrontEndPlan plan, const ReceiverContext& context) {
  double low = 0, high = 0;
  const double station = context.centre;
  switch (plan) {
    case FrontEndPlan::None:
      filter_.Clear();
      plan_ = plan;
      return;
    case FrontEndPlan::Wide:
      low = settings_.wideLow;
      high = settings_.wideHigh;
      break;
    case FrontEndPlan::Cw: {
      // With AFC on the strongest keyed tone in the band (the squelch keys its clean tone at the
      // station's centre all the same).
      const double tone = settings_.afc ? cwTone_.Tone(station) : station;
      low = tone - settings_.cwWidth / 2;
      high = tone + settings_.cwWidth / 2;
      break;
    }
    case FrontEndPlan::Fsk: {
      const double baud = context.baud;
      // Two tones closer than about a baud merge into one hump of the spectrum, whose centre
      // leans some 15 Hz with the text's balance of mark and space: the station's centre is the
      // better guess, unless (AFC) the hump lies clearly away from it.
      const bool learned = learning_.Learned();
      const bool resolved = learned && !TonesOverlap(learning_.Shift(), baud);
      const bool settled = pairSeen_ && double(samplesSeen_ - pairSince_) >= kHumpSettledSeconds * rate_;
      const bool away = settings_.afc && learned &&
                        std::fabs(learning_.Centre() - station) > (settled ? kHumpAwayHz : baud / 2);
      const double centre = (resolved || away) && settings_.learnCentre ? learning_.Centre() : station;
      // Overlapping tones keyed elsewhere now: the keyer runs again over the audio before.
      if (!resolved && plan_ == FrontEndPlan::Fsk && std::fabs(centre - centre_) > kOverlapMovedHz) reprime_ = true;
      // Until the shift is known, a band that holds 450 Hz and 170 Hz signals alike.
      const double shift = settings_.shift > 0 ? settings_.shift : learned ? learning_.Shift() : 450;
      const double width = settings_.width > 0 ? settings_.width : shift + 2 * baud;
      low = centre - width / 2;
      high = centre + width / 2;
      break;
    }
  }
  // Re-designed only when the band moves noticeably.
  if (plan == plan_ && !filter_.Empty() && std::fabs(low - low_) < 8 && std::fabs(high - high_) < 8) return;
  if (plan != plan_) squelch_.Restart();
  filter_.Design(rate_, std::max(20.0, low), high, settings_.order);
  plan_ = plan;
  low_ = low;
  high_ = high;
  centre_ = (low + high) / 2;
}

void ReceiverFrontEnd::Process(float* samples, size_t count) { Run(samples, count, nullptr); }

bool ReceiverFrontEnd::ProcessToCrossings(float* samples, size_t count, ToneCrossings& crossings) {
  return Run(samples, count, &crossings);
}

bool ReceiverFrontEnd::Run(float* samples, size_t count, ToneCrossings* crossings) {
  ReceiverContext context = context_();
  if (AtMenu(context)) {
    menuContext_ = context;
  } else if (menuBlockLeft_ > 0) {
    // A screen opened while the limiter read its block in pieces at the menu. The CW screen hears
    // the rest through its own band: the recording's first marks go by in it. Everything else
    // hears it as the menu would have: the FSK band keys a steady mark until it knows the tones,
    // and the keyer, starting with no audio before it, can frame a text under way wrongly,
    // where the wide band gave its first characters.
    if (context.armed != ReceiverContext::Armed::ToneHandler) context = menuContext_;
    menuBlockLeft_ -= std::min(menuBlockLeft_, count);
  }
  const FrontEndPlan plan = ChoosePlan(context);
  if (plan == FrontEndPlan::None) {
    Tune(plan, context);
    return false;
  }
  // Without AFC a CW filter sits at the station's centre and needs no measurement of the tones.
  const ToneLearning::Expect expect{settings_.shift,    context.baud,      context.centre,
                                    settings_.afc,      settings_.wideLow, settings_.wideHigh,
                                    plan == FrontEndPlan::Cw};
  samplesSeen_ += count;
  if (learning_.Watch(samples, count, plan != FrontEndPlan::Cw || settings_.afc, expect)) FollowSignal(context);
  Tune(plan, context);
  if (plan_ == FrontEndPlan::None) return false;
  if (plan_ == FrontEndPlan::Fsk || plan_ == FrontEndPlan::Cw) lastNarrow_ = plan_;
  if (plan_ == FrontEndPlan::Fsk && settings_.keyer && (learning_.Learned() || settings_.shift > 0))
    return RunKeyer(samples, count, crossings, context);
  RunBandPass(samples, count, context);
  // No one listens at the menu, but a receive screen opened during this block hears the rest of
  // it: while no tone stands in the band, with mark hold, silence rather than noise.
  if (settings_.markHold && markHold_.Holding() && context.armed == ReceiverContext::Armed::Nothing &&
      !context.measuring)
    std::fill(samples, samples + count, 0.0f);
  return false;
}

bool ReceiverFrontEnd::RunKeyer(float* samples, size_t count, ToneCrossings* crossings,
                                const ReceiverContext& context) {
  const double shift = settings_.shift > 0 ? settings_.shift : learning_.Shift();
  const double baud = context.baud;
  const double centre = centre_;
  // The keyed tones lie symmetrically about the station's centre when the signal is there
  // within what the measurement can tell, so that the half-period slicer sees both tones
  // alike; a signal clearly off the centre is keyed where it is.
  // With AFC they lie there wherever the signal is.
  const double station = context.centre;
  const double outCentre =
      settings_.afc || std::fabs(centre - station) <= std::max(15.0, baud / 4) ? station : centre;
  const bool first = !keyerRan_;
  keyerRan_ = true;
  // The polarity changed since the last block (a hint at a new pair): framed afresh below.
  if (SignalInverted() != keyedInverted_) reprime_ = true;
  // A signal with mark on its upper tone goes out with mark on the lower one; F1 (markIsLow)
  // turns that over again, as it turns the tones over in the receiver.
  auto tune = [&] {
    keyedInverted_ = SignalInverted();
    const double lowOut = outCentre - shift / 2, highOut = outCentre + shift / 2;
    keyer_.Tune(rate_, std::max(20.0, low_), high_, settings_.order, centre - shift / 2, centre + shift / 2,
                keyedInverted_ ? highOut : lowOut, keyedInverted_ ? lowOut : highOut, baud);
    keyer_.Regenerate(RegeneratedBits(context), context.markIsLow != keyedInverted_, context.baudot);
  };
  tune();
  // ASCII's stop bit is looked for after eight bits whatever word is set: 8N1, 8N2, 7E1, 7O1
  // and 7N2 all have a mark there (a word set longer or shorter than the signal's would put a
  // data bit or the next start there).
  polarity_.Configure(keyer_.DetectionRate() / baud, !context.startStop ? 0 : context.baudot ? 5 : 8);
  // Keyed on a lone tone's guess too: a steady mark keys as mark whichever way the guess has put
  // it, and the first characters, which go by before the space tone shows in the spectrum (a
  // second and more in a weak signal), then go through.
  keyer_.HoldLine(settings_.markHold && (markHold_.Holding() || AwaitingPolarity(context)));
  if (!first && reprime_) {
    // New tones or a new polarity: the keyer runs again over the audio before and goes on in
    // its own tone's phase. While regenerating, a steady mark for a character and on to the
    // next start lets the receiver finish the character it was in (none after a steady mark).
    double since = 0, half = 0;
    bool rising = true;
    keyer_.LastCrossing(since, rising, half);
    const bool idle = keyer_.MarkFor() >= CharacterSamples(context);
    PrimeKeyer(context);
    keyer_.ContinuePhase(since, rising);
    if (context.startStop && !idle) keyer_.HoldMark(CharacterSamples(context));
  }
  reprime_ = false;
  if (first) {
    // The keyer starts (or comes back from the wide band of a tuning aid) afresh on the audio
    // that is still to go out and the second before it: the regenerator falls into step with
    // the characters as the receiver did (from the steady mark before the text, where there
    // was one: a start in the middle of the text can frame many characters wrongly) and finds
    // the one the band-passed audio stopped in, and the keyer sends on from where that audio
    // stopped.
    const size_t before = PrimeKeyer(context);
    // The audio before tells the polarity too, when it is not known yet.
    if (settings_.polarity == "auto" && !polarity_.Decided() && WatchPolarity(context)) {
      tune();
      PrimeKeyer(context);
    }
    // Its tone goes on in the phase of the audio that went out before it, so that the
    // limiter sees no odd half-period where one hands over to the other.
    double since = 0;
    bool rising = true;
    if (delay_.LastCrossing(since, rising)) keyer_.ContinuePhase(since, rising);
    // Straight after audio that went out undelayed, the receiver, armed during that audio,
    // would hear what it has heard again: one character cut off by the start of another,
    // which can frame the text wrongly for many characters. It gets a steady mark instead
    // (MarkBeforeDelay()) and then, while regenerating, the mark goes on to the next start
    // bit, so that it finishes what it was in and falls into step with the next character.
    // Taking over from the delay while the mark at its start is still going out, the keyer
    // sends the rest of that mark.
    if (context.startStop) {
      const size_t owed = !delay_.Running()
                              ? delay_.MarkBeforeDelay(before, Latency(context), CharacterSamples(context))
                              : delay_.MarkLeft();
      if (owed > 0) keyer_.HoldMark(owed);
    }
  }
  KeepHistory(samples, count, context);
  const bool given = keyer_.Process(samples, count, crossings);
  if (settings_.polarity == "auto" && WatchPolarity(context)) reprime_ = true;
  return given;
}

void ReceiverFrontEnd::FollowSignal(const ReceiverContext& context) {
  const ToneLearning::Look& look = learning_.Latest();
  // CW, with AFC: the strongest tone in the band, for the narrow filter; watched from the menu
  // on, so that the CW screen opens with its filter on the signal.
  if (settings_.afc) {
    const bool tracked = cwTone_.Found();
    cwTone_.Observe(look.tone, look.toneHz);
    // The tracker takes a tone at its second look: it began after the look before that.
    if (!tracked && cwTone_.Found()) cwToneSince_ = lookBeforeLast_;
    lookBeforeLast_ = lastLookAt_;
    lastLookAt_ = samplesSeen_;
    // The CW squelch holds back in noise unless the tone stands in the spectrum at the filter.
    const bool atFilter = look.tone && std::fabs(look.toneHz - cwTone_.Tone(context.centre)) < settings_.cwWidth / 2;
    cwToneMissed_ = atFilter ? 0 : std::min(cwToneMissed_ + 1, kCwToneGoneLooks);
  }
  // Mark hold: a signal is present while its pair of tones stands in the spectrum, or one tone
  // alone (a teleprinter's steady mark before its text, whose space tone the spectrum shows only
  // some frames after the text begins: holding the line until then would lose the first
  // characters; a tone alone keys no characters from noise).
  markHold_.Observe(double(samplesSeen_) / rate_, look.strength >= kPresentStrength || look.tone);
  if (markHold_.SignalCameUp() || look.anotherPair) {
    polarity_.Reset();  // a new signal, perhaps the other way up
    signalSince_ = samplesSeen_;
  }
  if (look.pair && (!pairSeen_ || look.anotherPair)) {
    pairSince_ = samplesSeen_;
    // The framing starts afresh on the tones now known (before, on a lone tone's guess, it
    // framed what the keyer made of a tone it could not hear).
    polarity_.Reset();
    // A start/stop signal's lone tone just before its pair showed is its steady mark (the
    // framing has the last word).
    const double idleFor = double(samplesSeen_ - loneToneAt_) / rate_;
    hintTone_ = context.startStop && loneToneAt_ > 0 && idleFor < kIdleHintSeconds ? loneTone_ : 0;
    SuggestPolarity(look.centre, look.shift, context.baud);
  } else if (look.retuned && hintTone_ > 0 && !polarity_.Decided()) {
    // The first pair may have been the steady mark and a carrier beside it: the hint is taken
    // again from the tones learned now.
    SuggestPolarity(learning_.Centre(), learning_.Shift(), context.baud);
  }
  pairSeen_ = look.pair || (pairSeen_ && !markHold_.Holding());
  if (!look.pair && look.tone) {
    loneTone_ = look.toneHz;
    loneToneAt_ = samplesSeen_;
  }
  // The keyer, if it ran on other tones (a lone tone's guess, another signal), runs again over
  // the audio before with the tones now known.
  if (look.retuned) reprime_ = true;
}

void ReceiverFrontEnd::SuggestPolarity(double centre, double shift, double baud) {
  if (hintTone_ <= 0) return;
  // Within half a baud of one of the tones: a carrier beside the signal (a baud and more off
  // its tone, where it does not key the filters) is no steady mark.
  const double near = std::min(shift / 4, baud / 2);
  const bool upper = std::fabs(hintTone_ - (centre + shift / 2)) < near;
  const bool lower = std::fabs(hintTone_ - (centre - shift / 2)) < near;
  // A tone that is neither of the two hints at nothing (Normal, as without a hint).
  polarity_.Suggest(upper && !lower ? Polarity::Inverted : Polarity::Normal);
}

bool ReceiverFrontEnd::SignalInverted() const {
  if (settings_.polarity == "auto") return polarity_.Current() == Polarity::Inverted;
  return settings_.polarity == "inverted";
}

size_t ReceiverFrontEnd::PrimeKeyer(const ReceiverContext& context) {
  keyer_.Restart();
  std::vector<float> before = history_.Latest(HistoryLength(context));
  keyer_.Process(before.data(), before.size());
  return before.size();
}

bool ReceiverFrontEnd::WatchPolarity(const ReceiverContext& context) {
  const bool decided = polarity_.Decided();
  // On a lone tone's guess the keyer hears one tone only: nothing to frame.
  if (!learning_.Provisional())
    for (float metric : keyer_.LowMetrics()) polarity_.Next(metric);
  // AMTOR held the line while it was not known (AwaitingPolarity()).
  return SignalInverted() != keyedInverted_ || (!context.startStop && polarity_.Decided() && !decided);
}

bool ReceiverFrontEnd::AwaitingPolarity(const ReceiverContext& context) const {
  return settings_.polarity == "auto" && !context.startStop && !polarity_.Decided() &&
         double(samplesSeen_ - signalSince_) < kPolarityWaitSeconds * rate_;
}

void ReceiverFrontEnd::KeyHeldMark(float* samples, size_t count, const ReceiverContext& context) {
  const double shift = settings_.shift > 0 ? settings_.shift : learning_.Learned() ? learning_.Shift() : 170;
  const double markHz = context.markIsLow ? context.centre - shift / 2 : context.centre + shift / 2;
  const uint32_t step = PhaseStep(markHz, rate_);
  uint32_t phase = heldPhase_;
  for (size_t i = 0; i < count; ++i) {
    phase += step;
    samples[i] = SineAt(phase);
  }
  heldPhase_ = phase;
}

void ReceiverFrontEnd::RunBandPass(float* samples, size_t count, const ReceiverContext& context) {
  // Until the tones are known, and while a tuning aid has the wide band, the band-pass output
  // goes out as late as the keyer's tone would.
  const bool delayed = Latency(context) > 0;
  // Coming from the keyer or from no delay at all, the delay goes on with the audio still to go
  // out as this band makes it (the receive screen just opened hears the latest audio through
  // its band, a tuning aid the signal rather than the keyer's tone).
  if (delayed && (keyerRan_ || !delay_.Running())) RefillDelay(keyerRan_, context);
  if (keyerRan_) {
    keyerRan_ = false;
    delay_.ForgetCrossing();
  }
  // A handler, a tuning aid or the analysis takes the limiter's output.
  if (!delayed) delay_.Stop(context.armed != ReceiverContext::Armed::Nothing || context.measuring);
  FollowCwLookBack(context, count);
  KeepHistory(samples, count, context);
  cwLookBack_.Process(samples, count);
  filter_.Process(samples, count);
  squelch_.HoldBackInNoise(settings_.afc && cwToneMissed_ >= kCwToneGoneLooks);
  if (plan_ == FrontEndPlan::Cw && settings_.squelch) squelch_.Process(samples, count, context.centre, settings_.cwKeyer);
  if (delayed) {
    delay_.Delay(samples, count, Latency(context));
    // No tones yet, so nothing to tell a signal from noise: mark hold.
    if (plan_ == FrontEndPlan::Fsk && settings_.markHold) KeyHeldMark(samples, count, context);
    delay_.NoteLastCrossing(samples, count);
  }
}

size_t ReceiverFrontEnd::Latency() const {
  const bool keyed = plan_ == FrontEndPlan::Cw && settings_.squelch && settings_.cwKeyer;
  return (keyed ? squelch_.KeyedDelay() : 0) +
         (cwLookBack_.Running() ? cwLookBack_.Length() : Latency(context_()));
}

void ReceiverFrontEnd::FollowCwLookBack(const ReceiverContext& context, size_t count) {
  if (plan_ != FrontEndPlan::Cw) {
    cwLookBack_.Stop();
    cwOpened_ = cwAwaitingTone_ = false;
    return;
  }
  if (!cwOpened_) {
    // The screen just opened; a tone already tracked has the filter on it.
    cwOpened_ = true;
    cwAwaitingTone_ = settings_.afc && !cwTone_.Found();
    return;
  }
  if (!cwAwaitingTone_ || !cwTone_.Found()) return;
  cwAwaitingTone_ = false;
  if (std::fabs(cwTone_.Tone(context.centre) - context.centre) <= settings_.cwWidth / 4) return;
  // Where a block holds several of the spectrum's frames, the looks come a block apart, and
  // the tone may have begun further back than the frames reach.
  const uint64_t heard = samplesSeen_ - count;  // the block being run is not in the history yet
  const size_t sinceTone = heard > cwToneSince_ ? size_t(heard - cwToneSince_) : 0;
  const size_t length = std::min(
      squelch_.ShutFor(), std::max(size_t(kCwLookBackFrames * learning_.FrameSeconds() * rate_), sinceTone));
  // No further back than the history reaches: older audio is gone, and silence in its place
  // would only make the text later.
  const std::vector<float> audio = history_.Latest(length);
  if (audio.empty()) return;
  cwLookBack_.Start(audio, audio.size());
  filter_.Reset();  // its state is of later audio: the jump back would ring in it
}

size_t ReceiverFrontEnd::Latency(const ReceiverContext& context) const {
  // After FSK reception has begun, the plain band-pass before the keyer starts and the wide
  // band (a tuning aid, the menu, a mode being changed) run as late as the keyer's tone, so that
  // switching between them, or to a new word format, neither loses audio nor sends it twice.
  // CW, and the menu and tuning aids before any FSK reception, go out as they come, and so does
  // everything with the keyer switched off.
  if (!settings_.keyer || settings_.mode != "auto") return 0;
  if (plan_ != FrontEndPlan::Fsk && !(plan_ == FrontEndPlan::Wide && lastNarrow_ == FrontEndPlan::Fsk)) return 0;
  return ToneKeyer::OutputDelay(rate_, context.baud, RegeneratedBits(context));
}

size_t ReceiverFrontEnd::HistoryLength(const ReceiverContext& context) const {
  const double characters = double(3 * (RegeneratedBits(context) + 3) + 2) / context.baud;
  return ToneKeyer::OutputDelay(rate_, context.baud, RegeneratedBits(context)) +
         size_t(std::max(characters, kPrimingSeconds) * rate_);
}

void ReceiverFrontEnd::KeepHistory(const float* samples, size_t count, const ReceiverContext& context) {
  // Kept at the menu too, for the receive screen's start.
  if (!settings_.keyer || settings_.mode != "auto") return;
  history_.Reserve(HistoryLength(context));
  history_.Push(samples, count);
}

size_t ReceiverFrontEnd::CharacterSamples(const ReceiverContext& context) const {
  return size_t(double(context.bitsPerChar + 2) * rate_ / context.baud);
}

void ReceiverFrontEnd::RefillDelay(bool fromKeyer, const ReceiverContext& context) {
  const size_t length = Latency(context);
  std::vector<float> audio = history_.Latest(length + size_t(rate_ / context.baud));
  filter_.Process(audio.data(), audio.size());
  if (plan_ == FrontEndPlan::Cw && settings_.squelch)
    squelch_.Process(audio.data(), audio.size(), context.centre, settings_.cwKeyer);
  const double shift = settings_.shift > 0 ? settings_.shift : learning_.Learned() ? learning_.Shift() : 170;
  const double markHz = context.markIsLow ? context.centre - shift / 2 : context.centre + shift / 2;
  delay_.Refill(audio, length, CharacterSamples(context), markHz, rate_, fromKeyer, keyer_);
}

int ReceiverFrontEnd::RegeneratedBits(const ReceiverContext& context) const {
  return settings_.regenerator && context.startStop && context.bitsPerChar > 0 && context.bitsPerChar < 16
             ? context.bitsPerChar
             : 0;
}

}  // namespace receiver

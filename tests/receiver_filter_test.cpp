// The receiver's own parts on their own: the band-pass's shape and the measured tones of an FSK
// signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "receiver/receiver_filter.h"
#include "receiver/tone_keyer.h"
#include "receiver/tone_spectrum.h"
#include "support/fsk_signal.h"
#include "support/cw_signal.h"

namespace {

using test_support::FskSignal;

TEST(ReceiverFilter, PassesTheBandAndStopsTheRest) {
  struct Case {
    double rate, low, high;
    int order;
  };
  for (const Case c : {Case{48000, 1070, 1330, 3}, Case{8000, 1600, 2400, 4}, Case{11025, 900, 1100, 2},
                       Case{48000, 500, 700, 1}}) {
    receiver::BandPassFilter f;
    f.Design(c.rate, c.low, c.high, c.order);
    const double centre = std::sqrt(c.low * c.high);
    EXPECT_NEAR(f.GainAt(centre), 1.0, 1e-6) << c.rate << " " << c.low;
    EXPECT_NEAR(f.GainAt(c.low), std::sqrt(0.5), 0.02) << c.rate << " " << c.low;
    EXPECT_NEAR(f.GainAt(c.high), std::sqrt(0.5), 0.02) << c.rate << " " << c.high;
    // An octave away the skirts have fallen by at least 6 dB per order.
    EXPECT_LT(f.GainAt(c.low / 2), std::pow(0.5, c.order)) << c.rate << " " << c.low;
    EXPECT_LT(f.GainAt(std::min(c.high * 2, c.rate * 0.45)), std::pow(0.5, c.order)) << c.rate << " " << c.high;

    // The running filter agrees with its computed gain.
    receiver::BandPassFilter run;
    run.Design(c.rate, c.low, c.high, c.order);
    for (double hz : {centre, c.low / 2}) {
      run.Reset();
      std::vector<float> x(size_t(c.rate));
      for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(2 * M_PI * hz * double(i) / c.rate));
      run.Process(x.data(), x.size());
      double peak = 0;
      for (size_t i = x.size() / 2; i < x.size(); ++i) peak = std::max(peak, double(std::fabs(x[i])));
      EXPECT_NEAR(peak, f.GainAt(hz), 0.02) << c.rate << " at " << hz;
    }
  }
}

TEST(ToneSpectrum, FindsCentreAndShiftOfAnFskSignal) {
  struct Case {
    double rate, centre, shift, baud, snr;
  };
  for (const Case c : {Case{48000, 1200, 170, 45.45, -6}, Case{8000, 2000, 450, 50, 0}, Case{11025, 1000, 170, 100, 0},
                       Case{48000, 1230, 170, 75, 6}, Case{48000, 1700, 850, 50, 3}, Case{48000, 1200, 170, 110, -1},
                       // Tones closer than a baud, one hump, 170 Hz off the centre.
                       Case{48000, 1370, 170, 300, 3}}) {
    receiver::ToneSpectrum spectrum(c.rate);
    const std::vector<float> x = FskSignal(c.rate, c.centre, c.shift, c.baud, c.snr, 3, 7);
    spectrum.Add(x.data(), x.size());
    double centre = 0, shift = 0;
    ASSERT_TRUE(spectrum.Estimate(150, 1000, c.baud / 2, centre, shift)) << c.rate << " " << c.centre;
    EXPECT_NEAR(centre, c.centre, 8) << c.rate << " " << c.centre;
    // The keyer listens at centre -/+ shift / 2: a tone missed by a sixth of a baud costs it
    // about a decibel.
    EXPECT_NEAR(shift, c.shift, std::max(12.0, c.baud / 6)) << c.rate << " " << c.centre;
  }
}

// A teleprinter's steady mark before its first character: the one tone is found where it is,
// not anywhere on the flat top of the smoothed spectrum.
TEST(ToneSpectrum, FindsASingleToneWhereItIs) {
  for (const double hertz : {1115.0, 1285.0, 1977.0}) {
    const double rate = 48000, snr = -1;
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0, 1);
    const double amplitude = 0.3;
    const double sigma = std::sqrt(amplitude * amplitude / 2 * std::pow(10, -snr / 10) * (rate / 2) / 3000);
    std::vector<float> x(size_t(rate * 0.6));
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = float(amplitude * std::sin(2 * M_PI * hertz * double(i) / rate) + sigma * gauss(rng));
    receiver::ToneSpectrum spectrum(rate);
    spectrum.Add(x.data(), x.size());
    double found = 0;
    ASSERT_TRUE(spectrum.StrongestTone(700, 2400, 110 / 2.0, found)) << hertz;
    EXPECT_NEAR(found, hertz, 4) << hertz;
  }
}

// ASCII 300's steady mark before its text: smoothed over half a baud (150 Hz) the one tone is a
// flat top as wide as the shifts of tones closer than a baud, and was taken for such a pair,
// centred on the mark, until the text began.
TEST(ToneSpectrum, ASteadyMarkIsNoPairOfOverlappingTones) {
  for (const double hertz : {1115.0, 1285.0, 1365.0}) {
    const double rate = 48000, snr = 10, amplitude = 0.3;
    std::mt19937 rng(2);
    std::normal_distribution<double> gauss(0, 1);
    const double sigma = std::sqrt(amplitude * amplitude / 2 * std::pow(10, -snr / 10) * (rate / 2) / 3000);
    std::vector<float> x(static_cast<size_t>(rate));
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = float(amplitude * std::sin(2 * M_PI * hertz * double(i) / rate) + sigma * gauss(rng));
    receiver::ToneSpectrum spectrum(rate);
    spectrum.Add(x.data(), x.size());
    double centre = 0, shift = 0, found = 0;
    EXPECT_FALSE(spectrum.Estimate(150, 1000, 300 / 2.0, centre, shift)) << hertz << ": " << centre << " " << shift;
    ASSERT_TRUE(spectrum.StrongestTone(700, 2400, 300 / 2.0, found)) << hertz;
    EXPECT_NEAR(found, hertz, 4) << hertz;
  }
}

// A steady carrier as strong as the signal, beside it in the band: it does not key, so it is not
// taken for one of the tones (paired with the nearer tone it would make a shift the search
// allows, and stand higher than either tone).
TEST(ToneSpectrum, TakesNoSteadyCarrierForATone) {
  struct Case {
    double centre, shift, baud, carrier;
  };
  for (const Case c : {Case{1200, 170, 45.45, 1353}, Case{1200, 170, 45.45, 1047}, Case{1200, 450, 50, 1500},
                       Case{1200, 170, 110, 1450}, Case{1200, 170, 150, 960}}) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
      const double rate = 48000;
      std::vector<float> x = FskSignal(rate, c.centre, c.shift, c.baud, 0, 3, seed);
      for (size_t i = 0; i < x.size(); ++i) x[i] += float(0.3 * std::sin(2 * M_PI * c.carrier * double(i) / rate));
      receiver::ToneSpectrum spectrum(rate);
      spectrum.Add(x.data(), x.size());
      double centre = 0, shift = 0;
      ASSERT_TRUE(spectrum.Estimate(150, 1000, c.baud / 2, centre, shift)) << c.carrier << " seed " << seed;
      EXPECT_NEAR(centre, c.centre, std::max(8.0, c.baud / 12)) << c.carrier << " seed " << seed;
      EXPECT_NEAR(shift, c.shift, std::max(12.0, c.baud / 6)) << c.carrier << " seed " << seed;
    }
  }
}

// A lone tone's partner, looked for at a lower bar than a pair: found beside a tone that keys,
// and none beside a steady carrier (taken as a lone tone's partner, the carrier paired with a
// signal's tone cost RTTY 45.45 beside a carrier 10 dB).
TEST(ToneSpectrum, FindsALoneTonesPartnerButNoCarriers) {
  const double rate = 48000, centre = 1450, shift = 170, baud = 45.45, carrier = 1610;
  for (unsigned seed : {1u, 2u, 3u}) {
    std::vector<float> x = FskSignal(rate, centre, shift, baud, -3, 3, seed);
    for (size_t i = 0; i < x.size(); ++i) x[i] += float(0.3 * std::sin(2 * M_PI * carrier * double(i) / rate));
    receiver::ToneSpectrum spectrum(rate);
    spectrum.Add(x.data(), x.size());
    double partner = 0;
    ASSERT_TRUE(spectrum.PartnerTone(centre - shift / 2, 150, 1000, baud / 2, 3, partner)) << seed;
    EXPECT_NEAR(partner, centre + shift / 2, 8) << seed;
    EXPECT_FALSE(spectrum.PartnerTone(carrier, 150, 1000, baud / 2, 3, partner)) << seed << ": " << partner;
  }
}

// A steady mark (20 dB above its noise in 3 kHz) that starts abruptly after silence (digital,
// dithered, or a noise floor far below it), at a moment inside a frame: the step's sidelobes
// stand far above that floor and must not be taken for a pair of tones; the one tone is found
// where it is.
TEST(ToneSpectrum, AToneStartingAfterSilenceIsOneTone) {
  struct Case {
    double rate, start, floor;
  };
  for (const Case c : {Case{8000, 0.3, 0}, Case{11025, 0.25, 3e-5}, Case{48000, 0.2, 1e-3}, Case{192000, 0.22, 3e-5},
                       Case{1000000, 0.21, 3e-5}}) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dither(-c.floor, c.floor);
    std::normal_distribution<double> gauss(0, 1);
    const double amplitude = 0.5, sigma = std::sqrt(amplitude * amplitude / 2 * 0.01 * (c.rate / 2) / 3000);
    std::vector<float> x(size_t(c.rate * (c.start + 0.4)));
    for (size_t i = 0; i < x.size(); ++i) {
      const double t = double(i) / c.rate;
      const double tone = amplitude * std::sin(2 * M_PI * 1115 * (t - c.start)) + sigma * gauss(rng);
      x[i] = float(t >= c.start ? tone : dither(rng));
    }
    receiver::ToneSpectrum spectrum(c.rate);
    // In blocks, as the front end gives it.
    for (size_t i = 0; i < x.size(); i += 4096) spectrum.Add(x.data() + i, std::min<size_t>(4096, x.size() - i));
    double centre = 0, shift = 0, found = 0;
    EXPECT_FALSE(spectrum.Estimate(150, 1000, 75 / 2.0, centre, shift)) << c.rate << ": " << centre << " " << shift;
    ASSERT_TRUE(spectrum.StrongestTone(700, 2400, 75 / 2.0, found)) << c.rate;
    EXPECT_NEAR(found, 1115, 4) << c.rate;
  }
}

// A steady mark that begins to key: every estimate while the keying starts lies on the tones
// (the flanks of a steady mark key before its top does; a pair taken there moved the learned
// tones away and back, and each move cost the keyer a character).
TEST(ToneSpectrum, FindsTheTonesWhileASteadyMarkBeginsToKey) {
  for (const double rate : {8000.0, 48000.0}) {
    const double centre = 1200, shift = 170, baud = 45.45, amplitude = 0.3, snr = 10;
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss(0, 1);
    const double sigma = std::sqrt(amplitude * amplitude / 2 * std::pow(10, -snr / 10) * (rate / 2) / 3000);
    std::vector<float> x(static_cast<size_t>(rate));  // a second of steady mark
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = float(amplitude * std::sin(2 * M_PI * (centre - shift / 2) * double(i) / rate) + sigma * gauss(rng));
    const std::vector<float> keyed = FskSignal(rate, centre, shift, baud, snr, 2, 1);
    x.insert(x.end(), keyed.begin(), keyed.end());
    receiver::ToneSpectrum spectrum(rate);
    int found = 0;
    for (size_t at = 0; at < x.size(); at += 256) {
      spectrum.Add(x.data() + at, std::min<size_t>(256, x.size() - at));
      double c = 0, s = 0;
      if (!spectrum.Estimate(150, 1000, baud / 2, c, s)) continue;
      ++found;
      EXPECT_NEAR(c, centre, 8) << rate << " at " << double(at) / rate << " s";
      EXPECT_NEAR(s, shift, 12) << rate << " at " << double(at) / rate << " s";
    }
    EXPECT_GT(found, 0) << rate;
  }
}

// Keyed CW, each mark a tenfold step up and each space one down, every few tens of
// milliseconds: the frames still come whole and the tone is found, after a silent lead-in or
// from the first sample on.
TEST(ToneSpectrum, FindsTheToneOfFastCw) {
  struct Case {
    double rate, wpm, lead;
  };
  for (const Case c : {Case{4000, 38, 0}, Case{4000, 38, 1}, Case{8000, 30, 0.5}, Case{48000, 20, 0}}) {
    synth::ToneRenderer renderer = test_support::CwRenderer(c.rate, c.wpm, c.lead, "PARIS PARIS PARIS PARIS PARIS");
    receiver::ToneSpectrum spectrum(c.rate);
    std::vector<float> block(256);
    for (double t = 0; t < c.lead + 3; t += 256 / c.rate) spectrum.Add(block.data(), renderer.Render(block.data(), 256));
    double found = 0;
    ASSERT_TRUE(spectrum.StrongestTone(250, 3400, 20, found)) << c.rate << " lead " << c.lead;
    EXPECT_NEAR(found, 600, 8) << c.rate << " lead " << c.lead;
  }
}

TEST(ToneSpectrum, FindsNothingInNoise) {
  for (unsigned seed : {1u, 2u, 3u}) {
    receiver::ToneSpectrum spectrum(48000);
    const std::vector<float> x = FskSignal(48000, 1200, 170, 45.45, -60, 3, seed);  // the tones 60 dB down
    spectrum.Add(x.data(), x.size());
    double centre = 0, shift = 0;
    EXPECT_FALSE(spectrum.Estimate(150, 1000, 45.45 / 2, centre, shift)) << seed << ": " << centre << " " << shift;
  }
}

// A slow selective fade holds the upper tone down for seconds while the lower one keys on and
// off at full strength: the lower tone's keying sidebands, a baud either side of it, are then
// the strongest pair in the spectrum, and taking them for the tones put the keyer on 1068 and
// 1196 Hz for a signal at 1115 and 1285 Hz, both tones wrong. With the upper tone gone, no pair
// found has the lower tone well inside it (more than a quarter of its shift from either end).
TEST(ToneSpectrum, TakesNoToneFlanksForAPairWhileOneToneFades) {
  for (const double rate : {8000.0, 48000.0}) {
    for (const double baud : {100.0, 150.0}) {
      const std::vector<float> x = FskSignal(rate, 1200, 170, baud, 20, 4, 3, [](double) { return 0.0; });
      receiver::ToneSpectrum spectrum(rate);
      int flanks = 0;
      double low = 0, high = 0;
      for (size_t at = 0; at < x.size(); at += 512) {
        spectrum.Add(x.data() + at, std::min<size_t>(512, x.size() - at));
        double c = 0, s = 0;
        if (!spectrum.Estimate(150, 1000, baud / 2, c, s)) continue;
        if (1115 < c - s / 4 || 1115 > c + s / 4) continue;
        if (++flanks == 1) low = c - s / 2, high = c + s / 2;
      }
      EXPECT_EQ(flanks, 0) << rate << " Hz, " << baud << " Bd: first " << low << " and " << high << " Hz";
    }
  }
}

// The keyer's decisions on a signal whose upper tone fades 25 dB within the first second and
// stays down (a slow selective fade), and on the same signal unfaded: away from the tone
// changes (a quarter of a bit either side) the decision is the tone sent, the bits of the faded
// tone as much as the others. Weighed by power alone, the faded tone's noise decided its bits
// and each of its bits came out a sixth of a bit long.
TEST(ToneKeyer, KeysTheBitsOfAFadedToneWhole) {
  const double rate = 8000, baud = 100, seconds = 5;
  for (const double faded : {1.0, 0.056}) {
    std::vector<bool> lowerSent;
    const std::vector<float> x = FskSignal(
        rate, 1200, 170, baud, 15, seconds, 11, [&](double t) { return t >= 1 ? faded : 1 - (1 - faded) * t; },
        &lowerSent);
    receiver::ToneKeyer keyer;
    keyer.Tune(rate, 1200 - 85 - baud, 1200 + 85 + baud, 3, 1115, 1285, 1115, 1285, baud);
    keyer.Regenerate(0, true, false);
    std::vector<float> lowWon;  // the detector's output at every sample
    for (size_t at = 0; at < x.size(); at += 256) {
      std::vector<float> block(x.begin() + long(at), x.begin() + long(std::min(x.size(), at + 256)));
      keyer.Process(block.data(), block.size());
      lowWon.insert(lowWon.end(), keyer.LowMetrics().begin(), keyer.LowMetrics().end());
    }
    ASSERT_EQ(lowWon.size(), x.size());
    // The sum over a bit ends a bit after the bit's start, and the band-pass adds its delay:
    // the best lag up to two bits.
    const double bit = rate / baud;
    double best = 0;
    for (int lag = 0; lag < int(2 * bit); ++lag) {
      size_t agree = 0, looked = 0;
      for (size_t i = size_t(rate); i + size_t(lag) < lowWon.size(); ++i) {
        const double within = std::fmod(double(i), bit) / bit;
        if (within < 0.25 || within > 0.75) continue;
        ++looked;
        agree += (lowWon[i + size_t(lag)] >= 0) == lowerSent[size_t(double(i) / bit)];
      }
      best = std::max(best, double(agree) / double(looked));
    }
    EXPECT_GT(best, 0.99) << "upper tone at " << faded;
  }
}

}  // namespace

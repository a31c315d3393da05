// The front end's plan follows what its context says of the system: who listens, and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "receiver/receiver_front_end.h"
#include "support/fsk_signal.h"
#include "support/cw_signal.h"

namespace {

using receiver::FrontEndPlan;
using receiver::ReceiverContext;

TEST(ReceiverFrontEnd, ChoosesItsBandFromTheContext) {
  using Armed = ReceiverContext::Armed;
  struct Case {
    const char* name;
    Armed armed;
    bool measuring;
    const char* mode;
    FrontEndPlan plan;
    double low, high;  // the band-pass's edges in Hz
  };
  // The station's centre at 1500 Hz; a 45.45 Bd signal there with a shift of 170 Hz. Until the
  // tones are measured the FSK band holds 450 Hz shift and two bauds.
  const double fskHalf = (450 + 2 * 45.45) / 2;
  for (const Case c : {Case{"menu", Armed::Nothing, false, "auto", FrontEndPlan::Wide, 250, 3400},
                       Case{"FSK receive screen", Armed::FskHandler, false, "auto", FrontEndPlan::Fsk,
                            1500 - fskHalf, 1500 + fskHalf},
                       Case{"CW receive screen", Armed::ToneHandler, false, "auto", FrontEndPlan::Cw, 1400, 1600},
                       Case{"a scope on the FSK handler", Armed::FskHandler, true, "auto", FrontEndPlan::Wide, 250,
                            3400},
                       Case{"--front-end wide", Armed::ToneHandler, false, "wide", FrontEndPlan::Wide, 250, 3400},
                       Case{"--front-end off", Armed::FskHandler, false, "off", FrontEndPlan::None, 0, 0}}) {
    ReceiverContext context;
    context.armed = c.armed;
    context.measuring = c.measuring;
    context.centre = 1500;
    receiver::FrontEndSettings settings;
    settings.mode = c.mode;
    receiver::ReceiverFrontEnd frontEnd(8000, settings, [&context] { return context; });
    // Less than a frame of the tone spectrum: nothing measured yet.
    std::vector<float> x = test_support::FskSignal(8000, 1500, 170, 45.45, 20, 0.1, 1);
    frontEnd.Process(x.data(), x.size());
    EXPECT_EQ(frontEnd.Plan(), c.plan) << c.name;
    EXPECT_NEAR(frontEnd.Low(), c.low, 1e-9) << c.name;
    EXPECT_NEAR(frontEnd.High(), c.high, 1e-9) << c.name;
  }
}

// The elements of the keyed tone the CW path sends on ('-' for a mark longer than two dots).
std::string Elements(const std::vector<float>& out, double rate, double dot) {
  std::string elements;
  size_t since = 0;  // samples since the tone was last above the threshold
  size_t start = 0;
  bool on = false;
  const size_t gap = size_t(0.004 * rate);  // between the half-waves of one mark
  for (size_t i = 0; i < out.size(); ++i) {
    if (std::fabs(out[i]) > 0.3) {
      if (!on) start = i;
      on = true;
      since = 0;
    } else if (on && ++since > gap) {
      on = false;
      elements += double(i - since - start) / rate > 2 * dot ? '-' : '.';
    }
  }
  return elements;
}

// A CW signal off the station's centre (the filter put on it only once the tone is found) that
// begins a moment after the CW screen opens: its marks come out whole from the first, none lost
// while the filter was elsewhere. (The lead-in's noise heard again with them may open the
// squelch once: there the gate is as near the noise as for the signal.)
TEST(ReceiverFrontEnd, CwOffTheCentreKeepsItsFirstMarks) {
  struct Case {
    double rate, wpm, lead;
  };
  for (const Case c : {Case{4000, 38, 0.2}, Case{8000, 20, 1}, Case{11025, 20, 0.3}, Case{48000, 30, 0.2}}) {
    synth::ToneRenderer renderer = test_support::CwRenderer(c.rate, c.wpm, c.lead, "CQ CQ");
    ReceiverContext context;  // the station at 1200 Hz
    receiver::ReceiverFrontEnd frontEnd(c.rate, receiver::FrontEndSettings{}, [&context] { return context; });
    std::vector<float> out, block(2048);
    // The menu for a moment, then the CW screen, in blocks as the limiter takes them.
    for (size_t n; (n = renderer.Render(block.data(), context.armed == ReceiverContext::Armed::Nothing ? 256 : 2048)) > 0;) {
      frontEnd.Process(block.data(), n);
      if (context.armed == ReceiverContext::Armed::ToneHandler) out.insert(out.end(), block.begin(), block.begin() + long(n));
      context.armed = ReceiverContext::Armed::ToneHandler;
    }
    std::vector<float> tail(frontEnd.Latency(), 0.0f);
    frontEnd.Process(tail.data(), tail.size());
    out.insert(out.end(), tail.begin(), tail.end());
    const std::string sent = "-.-.--.--.-.--.-", got = Elements(out, c.rate, 1.2 / c.wpm);
    EXPECT_TRUE(got == sent || (got.size() == sent.size() + 1 && got.compare(1, sent.size(), sent) == 0))
        << c.rate << " Hz, lead " << c.lead << " s: " << got;
  }
}

}  // namespace

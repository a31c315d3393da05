// The front end's plan follows what its context says of the system: who listens, and where.
#include <gtest/gtest.h>

#include <vector>

#include "receiver/receiver_front_end.h"
#include "support/fsk_signal.h"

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

}  // namespace

/*
 * Binds each receiver filter switch of the command line to a field of the caller's settings, with
 * its help text and, for numbers and fixed words, a check that rejects bad values during parsing.
 * Nothing is read here: CLI11 writes the fields when the app parses, and an option not given
 * leaves its field as it was, so the defaults come from the settings object.
 */
#include "host/front_end_options.h"

#include <CLI/CLI.hpp>

namespace host {

// CLI11 keeps references to the fields of `s`, so `s` must outlive the parsing of `app`. The empty
// check descriptions keep the help from showing a range or word list beside the type name.
void AddFrontEndOptions(CLI::App& app, receiver::FrontEndSettings& s) {
  app.add_option("--front-end", s.mode,
                 "receiver filter before the limiter: auto (narrow for the armed receiver, default), "
                 "wide (speech band only) or off")
      ->check(CLI::IsMember({"auto", "wide", "off"}).description(""))
      ->type_name("auto|wide|off");
  // 0 passes the check and means measured. A given shift also narrows the tone search to within a
  // tenth of it: 170 looks for 153 to 187 Hz.
  app.add_option("--shift", s.shift, "FSK shift in Hz for the receiver filter (default: measured from the signal)")
      ->check(CLI::Range(0.0, 2000.0).description(""))
      ->type_name("HZ");
  // 0 selects the computed width: a 170 Hz shift at 45.45 baud gives 260.9 Hz.
  app.add_option("--filter-width", s.width, "FSK receiver filter width in Hz (default: shift + 2 x baud)")
      ->check(CLI::Range(0.0, 4000.0).description(""))
      ->type_name("HZ");
  app.add_option("--fsk-centre", s.learnCentre,
                 "FSK receiver filter centre: on = measured from the signal (default), off = the station's "
                 "centre frequency")
      ->type_name("on|off");
  app.add_option("--fsk-keyer", s.keyer,
                 "FSK: after the band-pass, a two-tone detector keys a clean tone for the limiter "
                 "(default on)")
      ->type_name("on|off");
  // Has an effect only while the keyer runs, since the framing happens inside it.
  app.add_option("--fsk-regenerator", s.regenerator,
                 "FSK Baudot and ASCII: the keyer frames each character whole and sends it on with "
                 "clean, evenly timed bits (default on)")
      ->type_name("on|off");
  // The width is split evenly about the station's centre: 200 passes 100 Hz on either side.
  app.add_option("--cw-width", s.cwWidth, "CW receiver filter width in Hz (default 200)")
      ->check(CLI::Range(20.0, 2000.0).description(""))
      ->type_name("HZ");
  app.add_option("--filter-order", s.order, "sections per receiver filter (filter order twice that; default 3)")
      ->check(CLI::Range(1, 8).description(""))
      ->type_name("N");
  app.add_option("--cw-squelch", s.squelch, "CW: no edges while the filtered audio stays near the noise (default on)")
      ->type_name("on|off");
  app.add_option("--cw-keyer", s.cwKeyer,
                 "CW: while the squelch is open a clean tone at the centre goes to the limiter (default on)")
      ->type_name("on|off");
  app.add_option("--afc", s.afc,
                 "automatic frequency control: the receivers get the signal at the station's centre "
                 "frequency wherever it lies in the band (default on)")
      ->type_name("on|off");
  app.add_option("--polarity", s.polarity,
                 "FSK: which tone is mark: auto (found from the signal's framing, default), normal (the "
                 "lower one) or inverted; F1 turns the tones over on top of it")
      ->check(CLI::IsMember({"auto", "normal", "inverted"}).description(""))
      ->type_name("auto|normal|inverted");
  app.add_option("--mark-hold", s.markHold,
                 "FSK: a steady mark goes to the receiver while no signal is present (default on)")
      ->type_name("on|off");
}

}  // namespace host

#!/usr/bin/env python3
"""CW character error rate against signal-to-noise ratio: TALVO beside multimon-ng MORSE_CW.

Usage: bench/cw_cer_vs_snr.py BUILD_DIR [--preamble "VVV VVV "] [any option of cer_vs_snr.py]

cer_vs_snr.py with the CW modes only (12, 20 and 30 wpm, talvo-gen at 8 kHz). --preamble sets
what is sent before the scored text (default "VVV VVV "): the CW receive screen measures the
speed on the first seven marks when it opens, and a longer preamble leaves the receiver more
time to settle before the measurement and the text.
"""
import os
import sys

# Imported by its own name, so that the worker processes find its functions.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cer_vs_snr  # noqa: E402

if __name__ == "__main__":
    for i, arg in enumerate(sys.argv):
        if arg == "--preamble" or arg.startswith("--preamble="):
            value = arg.split("=", 1)[1] if "=" in arg else sys.argv[i + 1]
            del sys.argv[i:i + (1 if "=" in arg else 2)]
            for mode in ("cw12", "cw20", "cw30"):
                cer_vs_snr.SENT_PREFIX[mode] = value
            break
    defaults = {"--modes": "cw12,cw20,cw30", "--sources": "gen"}
    for option, value in defaults.items():
        if not any(arg == option or arg.startswith(option + "=") for arg in sys.argv[1:]):
            sys.argv[1:1] = [option, value]
    cer_vs_snr.main()

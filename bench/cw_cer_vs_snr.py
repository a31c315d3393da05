#!/usr/bin/env python3
"""CW character error rate against signal-to-noise ratio: TALVO beside multimon-ng MORSE_CW.

Usage: bench/cw_cer_vs_snr.py BUILD_DIR [--modes cw12,cw20,cw30] [--snr 20:-4] [--seeds 3]
                              [--rate 8000] [--jobs 8] [--csv FILE] [--talvo-arg=--front-end=off]
                              [--preamble "VVV VVV "]

The signals, the noise, the peer decoder, the scoring and the table are those of
bench/cer_vs_snr.py (see there). Only the way the text is taken from TALVO differs: the CW
receive screen measures the speed on the first seven marks when it opens, and a key pressed
meanwhile ends the measurement and is thrown away, so capture cannot be switched on at the
start (F7 would be lost and the measurement with it). The text is read from a dump of the
receive screen's text area instead, after the whole signal has been heard. --preamble sets what
is sent before the scored text (default that of cer_vs_snr.py, "VVV VVV "): a longer one leaves
the receiver more time to settle before the measurement and the text.
"""
import importlib.util
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("cer_vs_snr", os.path.join(HERE, "cer_vs_snr.py"))
cer_vs_snr = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cer_vs_snr)

shared_run_talvo = cer_vs_snr.run_talvo


def run_talvo_screen(build, wav, menu, keys, seconds, extra, work):
    if menu != "c":
        return shared_run_talvo(build, wav, menu, keys, seconds, extra, work)
    os.makedirs(work, exist_ok=True)
    shutil.copy(os.path.join(build, "TALVO.MSG"), work)
    script = os.path.join(work, "keys.txt")
    dump = os.path.join(work, "screen.txt")
    with open(script, "w") as f:
        f.write("\n".join(['"c"'] + keys + ["wait %.1f" % seconds, "dump " + dump, "F10", '"q"']) + "\n")
    subprocess.run([os.path.join(build, "talvo"), "--headless", "--pace", "fast", "--input", wav,
                    "--dir", work, "--keys", script, "--screen", "/dev/null"] + extra,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    try:
        with open(dump, encoding="latin-1") as f:
            return " ".join(f.read().splitlines()[1:24])  # rows 2 to 24
    except OSError:
        return ""


cer_vs_snr.run_talvo = run_talvo_screen

if __name__ == "__main__":
    for i, arg in enumerate(sys.argv):
        if arg == "--preamble" or arg.startswith("--preamble="):
            value = arg.split("=", 1)[1] if "=" in arg else sys.argv[i + 1]
            del sys.argv[i:i + (1 if "=" in arg else 2)]
            for mode in ("cw12", "cw20", "cw30"):
                cer_vs_snr.SENT_PREFIX[mode] = value
            break
    defaults = {"--modes": "cw12,cw20,cw30", "--snr": "20:-4", "--rate": "8000", "--sources": "gen"}
    for option, value in defaults.items():
        if not any(arg == option or arg.startswith(option + "=") for arg in sys.argv[1:]):
            sys.argv[1:1] = [option, value]
    cer_vs_snr.main()

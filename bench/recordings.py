#!/usr/bin/env python3
"""The real recordings: TALVO's character error rate beside minimodem and multimon-ng, and the
decoding speed of TALVO and minimodem on one core.

Usage: bench/recordings.py BUILD_DIR [--recordings DIR] [--out bench/recordings.md]

Recordings (default ../shared/recordings, see its README): the NAVTEX files (SITOR-B, centre
1000 Hz), the DWD RTTY file (50 Bd, 450 Hz, centre 2000 Hz) and the AG1LE CW files at 6, 10 and
20 dB (tone 600 Hz). TALVO runs headless in fast pace at its default settings (centre 1200 Hz,
polarity found by the receiver front end), with only the mode chosen; FSK text comes from the capture
buffer, CW text from a dump of the receive screen. Scoring is that of cer_vs_snr.py against the
reference text; AG1LE is scored against its corrected text (the reference lost the first Q) and,
for TALVO, also from BROWN on (the files begin with a mark at their first sample, which the
front end once did not pass whole).

Speed: CPU seconds (user + system) of the whole program, pinned to one core, decoding in fast
pace (a) the DWD recording repeated to ten minutes (8 kHz) and (b) the ten-minute 48 kHz RTTY
45.45 Bd file of signal_throughput.sh; minimodem --rx on the same files, and the cost of reading
each file alone (sox decoding it to floats). Figures are audio seconds per CPU second (x real
time), the best of three runs, and TALVO's CPU time over minimodem's and over the read.
"""
import argparse
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("cer_vs_snr", os.path.join(HERE, "cer_vs_snr.py"))
cer_vs_snr = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cer_vs_snr)
cer = cer_vs_snr.cer

AG1LE_TEXT = "QUICK BROWN FOX JUMPED OVER THE LAZY FOX 0123456789 ?."
# multimon-ng's own threshold and timing detection fail on these files (it prints dots): the
# best of a small grid of fixed settings on the 20 dB file.
MULTIMON_TUNED = ["-x", "-o", "8000", "-d", "30", "-g", "30"]
AG1LE_FROM_BROWN = AG1LE_TEXT[AG1LE_TEXT.index("BROWN"):]

# name, file, raw rate (None: WAV), the signal's centre in Hz (for the peers; TALVO finds it), menu,
# keys, minimodem arguments or multimon (CW), reference text (None: the file's own .ref.txt). NAVTEX
# has mark on the upper tone, which TALVO finds too.
RECORDINGS = [
    ("NAVTEX Mondolfo (118 s)", "navtex_mondolfo_518k_11025.s16", 11025, 1000, "r", ["F3"], None, None),
    ("NAVTEX example 11 kHz", "navtex_example_11025.s16", 11025, 1000, "r", ["F3"], None, None),
    ("NAVTEX example 48 kHz", "navtex_example_48k.wav", None, 1000, "r", ["F3"], None,
     "navtex_example_11025.ref.txt"),
    ("DWD RTTY 50/450", "rtty_dwd_50bd_450_8000.s16", 8000, 2000, "r", ["F2", "F2", "F2"],
     "-5 --stopbits 1.5 -M 2225 -S 1775 50", None),
    ("AG1LE CW 20 dB", "cw_ag1le_test20db_4000.wav", None, 600, "c", [], "multimon", None),
    ("AG1LE CW 10 dB", "cw_ag1le_test10db_4000.wav", None, 600, "c", [], "multimon", None),
    ("AG1LE CW 6 dB", "cw_ag1le_test6db_4000.wav", None, 600, "c", [], "multimon", None),
]


def set_centre(build, work, hertz):
    """Writes TALVO.DAT as the program makes it by default, with the centre frequency changed."""
    dat = os.path.join(work, "TALVO.DAT")
    if os.path.exists(dat):
        os.remove(dat)
    keys = os.path.join(work, "q.keys")
    with open(keys, "w") as f:
        f.write('"q"\n')
    subprocess.run([os.path.join(build, "talvo"), "--headless", "--pace", "fast", "--input", "none", "--dir", work,
                    "--keys", keys, "--screen", "/dev/null"], check=True, stdout=subprocess.DEVNULL)
    with open(dat, "r+b") as f:
        f.seek(2)
        f.write(struct.pack("<h", hertz))


def as_wav(path, raw_rate, work):
    """A WAV copy of a raw recording (for minimodem, multimon-ng and the length)."""
    if raw_rate is None:
        return path
    out = os.path.join(work, os.path.basename(path) + ".wav")
    subprocess.run(["sox", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", str(raw_rate), path, out],
                   check=True)
    return out


def seconds_of(wav):
    out = subprocess.run(["soxi", "-D", wav], capture_output=True, check=True, text=True).stdout
    return float(out)


def run_talvo(build, work, wav, menu, keys, seconds, pin=None):
    """Decodes `wav` with the whole program; returns (text, CPU seconds)."""
    script = os.path.join(work, "keys.txt")
    screen = os.path.join(work, "SCREEN.TXT")
    out = os.path.join(work, "OUT.TXT")
    for stale in (screen, out):
        if os.path.exists(stale):
            os.remove(stale)
    with open(script, "w") as f:
        if menu == "c":
            f.write("\n".join(['"c"'] + keys + ["wait %.1f" % seconds, "dump " + screen, "F10", '"q"']) + "\n")
        else:
            f.write("\n".join(['"r"'] + keys + ["F7", "wait %.1f" % seconds, "F10", '"s"', '"OUT.TXT"',
                                                "ENTER", "wait 0.5", '"q"', '"y"']) + "\n")
    cpu = timed(([] if pin is None else ["taskset", "-c", str(pin)]) +
                [os.path.join(build, "talvo"), "--headless", "--pace", "fast", "--input", wav, "--dir", work,
                 "--keys", script, "--screen", "/dev/null"], work)
    try:
        if menu == "c":
            with open(screen, encoding="latin-1") as f:
                return " ".join(f.read().splitlines()[1:24]), cpu
        with open(out, encoding="latin-1") as f:
            return f.read(), cpu
    except OSError:
        return "", cpu


def timed(command, work, stdout=subprocess.DEVNULL):
    """Runs `command`; returns its user + system CPU seconds."""
    times = os.path.join(work, "time.txt")
    subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", times] + command, stdout=stdout,
                   stderr=subprocess.DEVNULL, timeout=900)
    with open(times) as f:
        user, system = f.read().split()[-2:]
    return float(user) + float(system)


def run_minimodem(wav, args, work, pin=None):
    out = os.path.join(work, "minimodem.txt")
    with open(out, "wb") as f:
        cpu = timed(([] if pin is None else ["taskset", "-c", str(pin)]) +
                    ["minimodem", "--rx", "-q", "-f", wav] + args.split(), work, stdout=f)
    with open(out, encoding="latin-1") as f:
        return f.read(), cpu


def decoding(args, work):
    rows = []
    for name, file, raw_rate, centre, menu, keys, peer, ref in RECORDINGS:
        path = os.path.join(args.recordings, file)
        if not os.path.exists(path):
            print("%s: not found, skipped" % path, file=sys.stderr)
            continue
        wav = as_wav(path, raw_rate, work)
        # The default settings: no TALVO.DAT.
        dat = os.path.join(work, "TALVO.DAT")
        if os.path.exists(dat):
            os.remove(dat)
        got, _ = run_talvo(args.build, work, wav, menu, keys, seconds_of(wav) + 1)
        if menu == "c":
            ours = "%.1f (from BROWN: %.1f)" % (100 * cer(AG1LE_TEXT, got), 100 * cer(AG1LE_FROM_BROWN, got))
            theirs = "multimon-ng %.1f (tuned to the file, %s: %.1f)" % (
                100 * cer(AG1LE_TEXT, cer_vs_snr.run_multimon(wav, work)), " ".join(MULTIMON_TUNED),
                100 * cer(AG1LE_TEXT, cer_vs_snr.run_multimon(wav, work, MULTIMON_TUNED)))
        else:
            with open(os.path.join(args.recordings, ref) if ref else os.path.splitext(path)[0] + ".ref.txt",
                      encoding="latin-1") as f:
                reference = f.read()
            ours = "%.1f" % (100 * cer(reference, got))
            theirs = "-"
            if peer:
                upright, _ = run_minimodem(wav, peer, work)
                inverted, _ = run_minimodem(wav, peer + " -i", work)
                theirs = "minimodem %.1f (with -i: %.1f)" % (100 * cer(reference, upright), 100 * cer(reference, inverted))
        print("%s: talvo %s, %s" % (name, ours, theirs), file=sys.stderr)
        rows.append("| %s | %s | %s |" % (name, ours, theirs))
    return ["Character error rate in per cent against the reference text:", "",
            "| recording | TALVO | peer |", "|---|---|---|"] + rows


def speed(args, work):
    dwd = as_wav(os.path.join(args.recordings, "rtty_dwd_50bd_450_8000.s16"), 8000, work)
    dwd_long = os.path.join(work, "dwd_10min.wav")
    repeats = int(600 / seconds_of(dwd)) + 1
    subprocess.run(["sox"] + [dwd] * repeats + [dwd_long], check=True)
    line = "ZCZC 421 WEATHER BULLETIN FOR SHIPPING ISSUED 0600 UTC: WEST 5 TO 6, VEERING NORTHWEST 7.\n"
    rtty_long = os.path.join(work, "rtty_10min.wav")
    subprocess.run([os.path.join(args.build, "talvo-gen"), "rtty", "-o", rtty_long, "--rate", "48000", "--snr", "20",
                    "--text", line * (3600 // len(line) + 1)], check=True, stderr=subprocess.DEVNULL)
    cases = [("DWD RTTY recording x%d, 8 kHz" % repeats, dwd_long, 2000, ["F2", "F2", "F2"],
              "-5 --stopbits 1.5 -M 2225 -S 1775 -i 50"),
             ("talvo-gen RTTY 45.45 Bd, 48 kHz", rtty_long, 1200, ["F2", "F2"],
              "-5 --stopbits 1.5 -M 1115 -S 1285 45.45")]
    rows = []
    for name, wav, centre, keys, mm in cases:
        seconds = seconds_of(wav)
        set_centre(args.build, work, centre)
        talvo = min(run_talvo(args.build, work, wav, "r", keys, seconds + 1, pin=args.core)[1] for _ in range(3))
        minimodem = min(run_minimodem(wav, mm, work, pin=args.core)[1] for _ in range(3))
        # What reading the file alone costs: sox decoding it to floats and throwing them away.
        read = min(timed(["taskset", "-c", str(args.core), "sox", wav, "-t", "f32", "/dev/null"], work)
                   for _ in range(3))
        print("%s: %.0f s, talvo %.2f CPU s, minimodem %.2f CPU s, read %.2f CPU s" % (
            name, seconds, talvo, minimodem, read), file=sys.stderr)
        rows.append("| %s | %.0f | %.2f | %.0f | %.2f | %.0f | %.2f | %.2f | %.1f |" % (
            name, seconds, talvo, seconds / talvo, minimodem, seconds / minimodem, read, talvo / minimodem,
            talvo / max(read, 0.01)))
    return ["Decoding speed on one core (best of three runs):", "",
            "| file | audio s | TALVO CPU s | TALVO x real time | minimodem CPU s | minimodem x real time |"
            " read CPU s | TALVO / minimodem | TALVO / read |",
            "|---|---|---|---|---|---|---|---|---|"] + rows


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--recordings", default=os.path.join(HERE, "..", "..", "shared", "recordings"))
    p.add_argument("--out", default="")
    p.add_argument("--core", type=int, default=2, help="CPU the speed runs are pinned to")
    p.add_argument("--no-speed", action="store_true")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="talvo-rec-")
    try:
        shutil.copy(os.path.join(args.build, "TALVO.MSG"), work)
        md = decoding(args, work)
        if not args.no_speed:
            md += [""] + speed(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(md))
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(md) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whether two builds decode alike: both run headless in fast pace on the same inputs (talvo-gen
signals of every mode at a few SNRs and sample rates, and the real recordings with their centre
frequencies as bench/recordings.py sets them), and their capture buffers and screen dumps are
compared byte for byte (the screen's top row, which shows the time of day, left out); and
`talvo decode FILE` of each, its text and its mode lines, also on one file whose mode changes
three times (the 48 kHz signals of RTTY, SITOR-B, ASCII and CW one after another). Fast pace is
deterministic, so a change meant to leave decoding as it was (a move of code, a new build
layout, a faster path) must give identical output.

Usage: bench/same_output.py BUILD_BEFORE BUILD_AFTER [--recordings DIR]

Signals are made once, by BUILD_BEFORE's talvo-gen. Exit status 1 when any output differs.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


sys.path.insert(0, HERE)
import cer_vs_snr  # noqa: E402  (the bench's own modules, beside this script)
import recordings  # noqa: E402

# mode of cer_vs_snr.MODES, sample rate, SNRs
GENERATED = [("rtty45", 48000, [20, 3, -3]), ("rtty45", 8000, [6]), ("rtty75", 48000, [10, 0]),
             ("rtty50w", 11025, [3]), ("ascii110", 48000, [10, 0]), ("ascii300", 48000, [10, 3]),
             ("ascii300", 8000, [6]), ("sitor100", 48000, [10, 0]), ("sitor100", 11025, [3]),
             ("cw20", 8000, [20, 6, 0]), ("cw12", 48000, [10]), ("cw30", 8000, [6])]


def run(build, work, wav, menu, keys, seconds, centre):
    """Decodes `wav`; returns the files it leaves (capture buffer, screen dump)."""
    shutil.copy(os.path.join(build, "TALVO.MSG"), work)
    recordings.set_centre(build, work, centre)
    screen, out = os.path.join(work, "SCREEN.TXT"), os.path.join(work, "OUT.TXT")
    for stale in (screen, out):
        if os.path.exists(stale):
            os.remove(stale)
    script = os.path.join(work, "keys.txt")
    with open(script, "w") as f:
        if menu == "c":
            f.write("\n".join(['"c"'] + keys + ["wait %.1f" % seconds, "dump " + screen, "F10", '"q"']) + "\n")
        else:
            f.write("\n".join(['"%s"' % menu] + keys + ["F7", "wait %.1f" % seconds, "dump " + screen, "F10", '"s"',
                                                        '"OUT.TXT"', "ENTER", "wait 0.5", '"q"', '"y"']) + "\n")
    subprocess.run([os.path.join(build, "talvo"), "--headless", "--pace", "fast", "--input", wav, "--dir", work,
                    "--keys", script, "--screen", "/dev/null"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=600)
    return [p for p in (out, screen) if os.path.exists(p)]


def decode(build, work, wav):
    """`talvo decode` of `wav`: its standard output and the mode lines of its standard error."""
    shutil.copy(os.path.join(build, "TALVO.MSG"), work)
    r = subprocess.run([os.path.join(build, "talvo"), "decode", wav], capture_output=True, cwd=work,
                       timeout=600)
    modes = b"".join(l + b"\n" for l in r.stderr.splitlines() if l.startswith(b"talvo: "))
    return [("decode", r.stdout + b"-- " + str(r.returncode).encode() + b"\n" + modes)]


def comparable(path):
    """The file's bytes; of a screen dump, all but the top row, whose clock shows the time of day."""
    data = open(path, "rb").read()
    return data.split(b"\n", 1)[1] if os.path.basename(path) == "SCREEN.TXT" else data


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--recordings", default=os.path.join(HERE, "..", "..", "shared", "recordings"))
    args = p.parse_args()
    before, after = os.path.abspath(args.before), os.path.abspath(args.after)
    tmp = tempfile.mkdtemp(prefix="talvo-same-")
    cases = []  # name, wav, menu, keys, seconds, centre
    for mode, rate, snrs in GENERATED:
        m = cer_vs_snr.MODES[mode]
        gen, keys, menu, text = m.gen, m.keys, m.menu, m.text
        for snr in snrs:
            wav = os.path.join(tmp, "%s_%d_%g.wav" % (mode, rate, snr))
            subprocess.run([os.path.join(before, "talvo-gen")] + gen.split() +
                           ["--rate", str(rate), "--snr", str(snr), "--seed", "1",
                            "--text", cer_vs_snr.SENT_PREFIX.get(mode, "") + text, "-o", wav],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cases.append(("%s %d Hz %g dB" % (mode, rate, snr), wav, menu, keys, cer_vs_snr.duration(wav) + 1, 1200))
    for name, file, raw_rate, centre, menu, keys, _, _ in recordings.RECORDINGS:
        path = os.path.join(args.recordings, file)
        if not os.path.exists(path):
            print("%s: not found, skipped" % path, file=sys.stderr)
            continue
        wav = recordings.as_wav(path, raw_rate, tmp)
        cases.append((name, wav, menu, keys, recordings.seconds_of(wav) + 1, centre))
    changes = os.path.join(tmp, "mode_changes_48000.wav")
    subprocess.run(["sox"] + [os.path.join(tmp, f) for f in ("rtty45_48000_20.wav", "sitor100_48000_10.wav",
                                                              "ascii300_48000_10.wav", "cw12_48000_10.wav")] +
                   [changes], check=True)
    cases.append(("mode changes, decode only", changes, None, [], 0, 1200))
    differ = 0
    for name, wav, menu, keys, seconds, centre in cases:
        outputs = []
        for side, build in (("before", before), ("after", after)):
            work = os.path.join(tmp, side)
            shutil.rmtree(work, ignore_errors=True)
            os.makedirs(work)
            files = run(build, work, wav, menu, keys, seconds, centre) if menu else []
            outputs.append([(os.path.basename(f), comparable(f)) for f in files] + decode(build, work, wav))
        same = outputs[0] == outputs[1] and outputs[0]
        differ += not same
        print("%-32s %-9s %s" % (name, "same" if same else "DIFFERENT",
                                 ", ".join("%s %d bytes" % (n, len(b)) for n, b in outputs[0])))
        if not same:
            for (n, b), (_, a) in zip(*outputs):
                if a != b:
                    sys.stdout.writelines(difflib.unified_diff(b.decode("latin-1").splitlines(True),
                                                               a.decode("latin-1").splitlines(True),
                                                               n + " before", n + " after", n=0))
    shutil.rmtree(tmp, ignore_errors=True)
    print("%d of %d cases differ" % (differ, len(cases)))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())

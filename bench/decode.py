#!/usr/bin/python3
"""`talvo decode FILE` with no options: character error rate and the mode it names, on the real
recordings and on talvo-gen and `minimodem --tx` signals of every mode; and its speed beside
minimodem told the mode.

Usage: bench/decode.py BUILD_DIR [--recordings DIR] [--snr 3] [--seeds 3] [--out bench/decode.md]

- Recordings (default ../shared/recordings): each decoded as a user would, `talvo decode FILE`
  (raw .s16 files through `-` with --rate, the only thing a raw file cannot say itself), scored
  as cer_vs_snr.py scores against the file's reference; the AG1LE CW files against their full
  text, from the first word.
- Generated signals at --snr dB in 3000 Hz (seeds 1 to --seeds): talvo-gen in every mode, and
  minimodem --tx in the modes it sends (noise added as cer_vs_snr.py adds it). The mode line on
  standard error must name the mode.
- Speed: CPU seconds (user + system, pinned to one core, best of three) of `talvo decode`
  (look-ahead and detection included) and of `minimodem --rx` with mode, speed and tones given,
  on the DWD recording repeated to ten minutes and a ten-minute 48 kHz talvo-gen RTTY file.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


sys.path.insert(0, HERE)
import cer_vs_snr  # noqa: E402  (the bench's own modules, beside this script)
import recordings  # noqa: E402
cer = cer_vs_snr.cer

# file, raw rate (None: WAV), expected mode word, reference (None: the file's .ref.txt)
RECORDINGS = [
    ("navtex_mondolfo_518k_11025.s16", 11025, "SITOR-B", None),
    ("navtex_example_11025.s16", 11025, "SITOR-B", None),
    ("navtex_example_48k.wav", None, "SITOR-B", "navtex_example_11025.ref.txt"),
    ("rtty_dwd_50bd_450_8000.s16", 8000, "RTTY", None),
    ("rtty_dwd_50bd_450_8000_badheader.wav", None, "RTTY", "rtty_dwd_50bd_450_8000.ref.txt"),
    ("cw_ag1le_test20db_4000.wav", None, "CW", recordings.AG1LE_TEXT),
    ("cw_ag1le_test10db_4000.wav", None, "CW", recordings.AG1LE_TEXT),
    ("cw_ag1le_test6db_4000.wav", None, "CW", recordings.AG1LE_TEXT),
]

TEXT = cer_vs_snr.FSK_TEXT
# name: talvo-gen arguments, minimodem --tx arguments (None: it has no such mode), mode word
GENERATED = {
    "RTTY 45.45 Bd": ("rtty --baud 45.45", "-5 --stopbits 1.5 -M 1115 -S 1285 45.45", "RTTY"),
    "RTTY 50 Bd 450 Hz": ("rtty --baud 50 --shift 450", "-5 --stopbits 1.5 -M 975 -S 1425 50", "RTTY"),
    "RTTY 75 Bd": ("rtty --baud 75", "-5 --stopbits 1.5 -M 1115 -S 1285 75", "RTTY"),
    "RTTY 100 Bd inverted": ("rtty --baud 100 --invert", "-5 --stopbits 1.5 -M 1285 -S 1115 100", "RTTY"),
    "ASCII 110 Bd": ("ascii --baud 110", "-8 -M 1115 -S 1285 110", "ASCII"),
    "ASCII 150 Bd": ("ascii --baud 150", "-8 -M 1115 -S 1285 150", "ASCII"),
    "ASCII 300 Bd": ("ascii --baud 300", "-8 -M 1115 -S 1285 300", "ASCII"),
    "SITOR-B": ("amtor", None, "SITOR-B"),
    "SITOR-B inverted": ("amtor --invert", None, "SITOR-B"),
    "CW 12 wpm": ("cw --wpm 12", None, "CW"),
    "CW 20 wpm": ("cw --wpm 20", None, "CW"),
    "CW 30 wpm": ("cw --wpm 30", None, "CW"),
}


def decode(build, path, raw_rate, work, pin=None):
    """Runs `talvo decode` as a user would; returns (text, mode line, CPU seconds)."""
    command = [os.path.join(build, "talvo"), "decode"]
    stdin = None
    if raw_rate:
        command += ["-", "--rate", str(raw_rate)]
        stdin = open(path, "rb")
    else:
        command += [path]
    if pin is not None:
        command = ["taskset", "-c", str(pin)] + command
    times = os.path.join(work, "time.txt")
    try:
        r = subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", times] + command, stdin=stdin,
                           capture_output=True, cwd=work, timeout=900)
    finally:
        if stdin:
            stdin.close()
    with open(times) as f:
        user, system = f.read().split()[-2:]
    lines = r.stderr.decode("utf-8", "replace").splitlines()
    mode = next((l for l in lines if l.startswith("talvo: ")), "")
    return r.stdout.decode("utf-8", "replace"), mode, float(user) + float(system)


def names(mode_line, word):
    return mode_line.startswith("talvo: " + word)


def recordings_table(args, work):
    rows = []
    for file, raw_rate, word, ref in RECORDINGS:
        path = os.path.join(args.recordings, file)
        if not os.path.exists(path):
            print("%s: not found, skipped" % path, file=sys.stderr)
            continue
        if ref is None or ref.endswith(".txt"):
            ref_path = os.path.join(args.recordings, ref) if ref else os.path.splitext(path)[0] + ".ref.txt"
            with open(ref_path, encoding="latin-1") as f:
                reference = f.read()
        else:
            reference = ref
        text, mode, _ = decode(args.build, path, raw_rate, work)
        value = 100 * cer(reference, text)
        print("%s: %.1f %%, %s" % (file, value, mode), file=sys.stderr)
        rows.append("| %s | %.1f | %s | %s |" % (file, value, mode[len("talvo: "):], "yes" if names(mode, word) else "NO"))
    return ["`talvo decode FILE` on the recordings (CER in per cent against the reference):", "",
            "| recording | CER % | mode line | mode right |", "|---|---|---|---|"] + rows


def generated_table(args, work):
    rows = []
    for name, (gen, mm, word) in GENERATED.items():
        for source in ("talvo-gen", "minimodem"):
            if source == "minimodem" and not mm:
                continue
            values, right = [], 0
            for seed in range(1, args.seeds + 1):
                wav = os.path.join(work, "signal.wav")
                if source == "talvo-gen":
                    rate = "8000" if gen.startswith("cw") else "48000"
                    subprocess.run([os.path.join(args.build, "talvo-gen")] + gen.split() +
                                   ["-o", wav, "--text", TEXT, "--snr", str(args.snr), "--seed", str(seed), "--rate", rate],
                                   check=True, stderr=subprocess.DEVNULL)
                else:
                    clean = os.path.join(work, "clean.wav")
                    subprocess.run(["minimodem", "--tx", "-q", "-R", "48000", "-f", clean] + mm.split(),
                                   input=("  " + TEXT + "\n").encode(), check=True)
                    cer_vs_snr.add_noise(clean, wav, args.snr, seed)
                text, mode, _ = decode(args.build, wav, None, work)
                values.append(100 * cer(TEXT, text))
                right += names(mode, word)
            mean = sum(values) / len(values)
            print("%s, %s: %.1f %% (%s), mode right %d of %d" % (name, source, mean,
                  " ".join("%.1f" % v for v in values), right, args.seeds), file=sys.stderr)
            rows.append("| %s | %s | %.1f | %.1f | %d of %d |" % (name, source, mean, max(values), right, args.seeds))
    return ["`talvo decode FILE` on generated signals at %g dB SNR in 3000 Hz, seeds 1 to %d:" % (args.snr, args.seeds), "",
            "| signal | made by | mean CER % | worst CER % | mode right |", "|---|---|---|---|---|"] + rows


def speed_table(args, work):
    dwd = recordings.as_wav(os.path.join(args.recordings, "rtty_dwd_50bd_450_8000.s16"), 8000, work)
    dwd_long = os.path.join(work, "dwd_10min.wav")
    repeats = int(600 / recordings.seconds_of(dwd)) + 1
    subprocess.run(["sox"] + [dwd] * repeats + [dwd_long], check=True)
    line = "ZCZC 421 WEATHER BULLETIN FOR SHIPPING ISSUED 0600 UTC: WEST 5 TO 6, VEERING NORTHWEST 7.\n"
    rtty_long = os.path.join(work, "rtty_10min.wav")
    subprocess.run([os.path.join(args.build, "talvo-gen"), "rtty", "-o", rtty_long, "--rate", "48000", "--snr", "20",
                    "--text", line * (3600 // len(line) + 1)], check=True, stderr=subprocess.DEVNULL)
    cases = [("DWD RTTY recording x%d, 8 kHz" % repeats, dwd_long, "-5 --stopbits 1.5 -M 2225 -S 1775 -i 50"),
             ("talvo-gen RTTY 45.45 Bd, 48 kHz", rtty_long, "-5 --stopbits 1.5 -M 1115 -S 1285 45.45")]
    rows = []
    for name, wav, mm in cases:
        seconds = recordings.seconds_of(wav)
        talvo = min(decode(args.build, wav, None, work, pin=args.core)[2] for _ in range(3))
        minimodem = min(recordings.run_minimodem(wav, mm, work, pin=args.core)[1] for _ in range(3))
        print("%s: talvo decode %.2f CPU s, minimodem %.2f CPU s" % (name, talvo, minimodem), file=sys.stderr)
        rows.append("| %s | %.0f | %.2f | %.2f | %.1f |" % (name, seconds, talvo, minimodem, minimodem / talvo))
    return ["Speed on one core, best of three (CPU seconds; minimodem told mode, speed and tones):", "",
            "| file | audio s | talvo decode | minimodem --rx | minimodem / talvo |", "|---|---|---|---|---|"] + rows


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--recordings", default=os.path.join(HERE, "..", "..", "shared", "recordings"))
    p.add_argument("--snr", type=float, default=3)
    p.add_argument("--seeds", type=int, default=3)
    p.add_argument("--core", type=int, default=2, help="CPU the speed runs are pinned to")
    p.add_argument("--only", default="recordings,generated,speed")
    p.add_argument("--out", default="")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.recordings = os.path.abspath(args.recordings)
    work = tempfile.mkdtemp(prefix="talvo-decode-")
    md = []
    try:
        shutil.copy(os.path.join(args.build, "TALVO.MSG"), work)
        parts = {"recordings": recordings_table, "generated": generated_table, "speed": speed_table}
        for part in args.only.split(","):
            md += parts[part](args, work) + [""]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(md))
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(md))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Character error rate against signal-to-noise ratio: TALVO beside minimodem and multimon-ng.

Usage: bench/cer_vs_snr.py BUILD_DIR [--modes rtty45,cw20] [--snr 10:-10] [--seeds 3]
                           [--jobs 8] [--rate HZ] [--out bench/cer_vs_snr]
                           [--sources gen,minimodem] [--talvo-arg=--front-end=off]

Every FSK mode (RTTY 45.45/170, 50/450, 75/170; ASCII 110 and 300 at 170 Hz; SITOR-B 100/170)
and CW at 12, 20 and 30 wpm, every SNR step and seed in one run, on a pool of --jobs processes:

- signals: talvo-gen with --snr and --seed, and for the modes minimodem can send also a clean
  `minimodem --tx` file with white Gaussian noise added here at the same SNR and seed;
- decoders: the whole program (headless, fast pace; FSK: capture on, buffer saved through the
  menu; CW: a dump of the receive screen's text area, as a key during the opening speed
  measurement would end it), minimodem --rx for the FSK modes it has, multimon-ng MORSE_CW
  (resampled to 22050 Hz) for CW.

SNR is tone power against the power of white Gaussian noise in 3000 Hz (as talvo-gen has it:
noise of standard deviation sigma at rate R puts sigma^2 * 3000 / (R/2) into 3000 Hz). FSK is
sent at 48 kHz, CW at 8 kHz (multimon-ng is worse at 48 kHz); --rate sets one rate for all.

CER is the edit distance between the sent text and the best-matching stretch of the received
text, over the length of the sent text, both upper-cased with all white space removed: junk
decoded from noise before the signal starts or after it ends is not counted, lost, wrong and
extra characters inside it are. "2 % at" is the lowest SNR from which on upwards every point's
mean CER is 2 % or less (">+10" when not even the top point is; "<=-10" when all are), and in
brackets the SNR where the straight line from it to the next lower point crosses 2 %.

Writes OUT.csv (one line per mode, signal, decoder, SNR and seed), OUT.md (the tables) and,
with gnuplot installed, OUT.png (CER against SNR, one panel per mode). --with CSV adds rows
measured elsewhere (fldigi_cer_vs_snr.py: fldigi decodes only in real time) to all three.
"""
import argparse
import array
import concurrent.futures
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import wave

FSK_TEXT = ("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 "
            "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS "
            "SPHINX OF BLACK QUARTZ JUDGE MY VOW 73")
CW_TEXT = "CQ CQ DE TALVO THE QUICK BROWN FOX 0123456789"

# name: talvo-gen arguments, talvo keys after the menu command (F5 in Baudot: unshift on space,
# as minimodem does), menu command, minimodem arguments (tx and rx; None: minimodem has no such
# mode), text, label
MODES = {
    "rtty45":   ("rtty --baud 45.45 --shift 170", ["F2", "F2", "F5"], "r",
                 "-5 --stopbits 1.5 -M 1115 -S 1285 45.45", FSK_TEXT, "RTTY 45.45 Bd / 170 Hz"),
    "rtty50w":  ("rtty --baud 50 --shift 450", ["F2", "F2", "F2", "F5"], "r",
                 "-5 --stopbits 1.5 -M 975 -S 1425 50", FSK_TEXT, "RTTY 50 Bd / 450 Hz"),
    "rtty75":   ("rtty --baud 75 --shift 170", ["F5"], "r",
                 "-5 --stopbits 1.5 -M 1115 -S 1285 75", FSK_TEXT, "RTTY 75 Bd / 170 Hz"),
    "ascii110": ("ascii --baud 110 --shift 170", ["F3", "F3"], "r",
                 "-8 --stopbits 2 -M 1115 -S 1285 110", FSK_TEXT, "ASCII 110 Bd / 170 Hz"),
    "ascii300": ("ascii --baud 300 --shift 170", ["F3", "F3", "F2", "F2"], "r",
                 "-8 --stopbits 2 -M 1115 -S 1285 300", FSK_TEXT, "ASCII 300 Bd / 170 Hz"),
    "sitor100": ("amtor --shift 170", ["F3"], "r", None, FSK_TEXT, "SITOR-B 100 Bd / 170 Hz"),
    "cw12":     ("cw --wpm 12", [], "c", None, CW_TEXT, "CW 12 wpm"),
    "cw20":     ("cw --wpm 20", [], "c", None, CW_TEXT, "CW 20 wpm"),
    "cw30":     ("cw --wpm 30", [], "c", None, CW_TEXT, "CW 30 wpm"),
}
# minimodem sends ASCII with one stop bit: F5 sets the receive screen's word format for it.
MINIMODEM_KEYS = {"ascii110": ["F5"], "ascii300": ["F5"]}
# The CW receive screen measures the speed on the first seven marks: a preamble gives them.
CW_PREAMBLE = "VVV VVV "
SENT_PREFIX = {"cw12": CW_PREAMBLE, "cw20": CW_PREAMBLE, "cw30": CW_PREAMBLE}
SOURCE_LABEL = {"gen": "talvo-gen", "minimodem": "minimodem --tx"}


def normalise(text):
    return "".join(ch for ch in text.upper() if ch.isprintable() and not ch.isspace())


def cer(sent, got):
    """Edit distance of `sent` against the best substring of `got`, over len(sent)."""
    a, b = normalise(sent), normalise(got)
    if not a:
        return 0.0
    previous = [0] * (len(b) + 1)  # free start anywhere in b
    for i in range(1, len(a) + 1):
        current = [i] + [0] * len(b)
        ai = a[i - 1]
        for j in range(1, len(b) + 1):
            cost = previous[j - 1] + (ai != b[j - 1])
            current[j] = min(cost, previous[j] + 1, current[j - 1] + 1)
        previous = current
    return min(previous) / len(a)  # free end anywhere in b


def noise_sigma(amplitude, snr_db, rate):
    """Standard deviation of white noise at `rate` that gives `snr_db` in 3000 Hz (as talvo-gen)."""
    bandwidth = min(3000.0, rate / 2)
    in_band = amplitude * amplitude / 2 / 10 ** (snr_db / 10)
    return math.sqrt(in_band * (rate / 2) / bandwidth)


def add_noise(clean_path, out_path, snr_db, seed):
    """Scales a clean file as talvo-gen sets its amplitude with noise and adds the noise."""
    with wave.open(clean_path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        rate = w.getframerate()
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    active = [x for x in data if abs(x) > 30]  # the keyed part, not the silence around it
    peak = math.sqrt(2 * sum(float(x) * x for x in active) / max(1, len(active)))
    amplitude = 32768 * min(0.5, 0.9 / (1 + 4 * noise_sigma(1, snr_db, rate)))
    scale, sigma = amplitude / max(1.0, peak), noise_sigma(amplitude, snr_db, rate)
    gauss = random.Random(seed * 7919 + 17).gauss
    out = array.array("h", (max(-32768, min(32767, round(x * scale + gauss(0, sigma)))) for x in data))
    with wave.open(out_path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())


def duration(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def run_talvo(build, wav, menu, keys, seconds, extra, work):
    os.makedirs(work, exist_ok=True)
    shutil.copy(os.path.join(build, "TALVO.MSG"), work)
    script = os.path.join(work, "keys.txt")
    screen = os.path.join(work, "SCREEN.TXT")
    with open(script, "w") as f:
        # CW: a key during the opening speed measurement would end it, and a key breaks the
        # character being received: the short CW text is read from the screen instead.
        if menu == "c":
            f.write("\n".join(['"c"'] + keys + ["wait %.1f" % seconds, "dump " + screen, "F10", '"q"']) + "\n")
        else:
            f.write("\n".join(['"%s"' % menu] + keys + ["F7", "wait %.1f" % seconds, "F10", '"s"', '"OUT.TXT"',
                                                        "ENTER", "wait 0.5", '"q"', '"y"']) + "\n")
    try:
        subprocess.run([os.path.join(build, "talvo"), "--headless", "--pace", "fast", "--input", wav,
                        "--dir", work, "--keys", script, "--screen", "/dev/null"] + extra,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    except subprocess.TimeoutExpired:
        print("time-out: talvo on %s" % wav, file=sys.stderr)
        return ""
    try:
        if menu == "c":
            with open(screen, encoding="latin-1") as f:
                return " ".join(f.read().splitlines()[1:24])  # rows 2 to 24
        with open(os.path.join(work, "OUT.TXT"), encoding="latin-1") as f:
            return f.read()
    except OSError:
        return ""


def run_minimodem(wav, mm):
    r = subprocess.run(["minimodem", "--rx", "-q", "-f", wav] + mm.split(), capture_output=True, timeout=600)
    return r.stdout.decode("latin-1")


def run_multimon(wav, work, extra=()):
    raw = os.path.join(work, "cw.raw")
    subprocess.run(["sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-r", "22050", raw], check=True)
    r = subprocess.run(["multimon-ng", "-q", "-t", "raw", "-a", "MORSE_CW"] + list(extra) + [raw], capture_output=True, timeout=600)
    return r.stdout.decode("latin-1").replace("MORSE_CW:", "")


def mode_rate(args, mode):
    return args.rate or (8000 if MODES[mode][2] == "c" else 48000)


def one_point(args, mode, source, snr, seed, tmp):
    gen, keys, menu, mm, text, _ = MODES[mode]
    work = os.path.join(tmp, "%s_%s_%g_%d" % (mode, source, snr, seed))
    os.makedirs(work, exist_ok=True)
    wav = os.path.join(work, "in.wav")
    if source == "gen":
        subprocess.run([os.path.join(args.build, "talvo-gen")] + gen.split() +
                       ["--rate", str(mode_rate(args, mode)), "--snr", str(snr), "--seed", str(seed),
                        "--text", SENT_PREFIX.get(mode, "") + text, "-o", wav] + args.gen_arg,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        add_noise(os.path.join(tmp, "clean_%s.wav" % mode), wav, snr, seed)
        keys = keys + MINIMODEM_KEYS.get(mode, [])
    seconds = duration(wav) + 1
    results = {"talvo": cer(text, run_talvo(args.build, wav, menu, keys, seconds, args.talvo_arg, work))}
    if mm:
        results["minimodem"] = cer(text, run_minimodem(wav, mm))
    if menu == "c":
        results["multimon-ng"] = cer(text, run_multimon(wav, work))
    shutil.rmtree(work, ignore_errors=True)
    return mode, source, snr, seed, results


def threshold(snrs, means):
    """The lowest SNR from which on upwards every mean is at most 2 % (snrs from high to low),
    and in brackets where the line between it and the next lower point crosses 2 %."""
    found = None
    for i, (s, m) in enumerate(zip(snrs, means)):
        if m > 0.02:
            break
        found = i
    if found is None:
        return ">%+d" % snrs[0]
    if found == len(snrs) - 1:
        return "<=%+d" % snrs[-1]
    s0, m0, s1, m1 = snrs[found], means[found], snrs[found + 1], means[found + 1]
    return "%+d (%+.1f)" % (s0, s0 + (s1 - s0) * (0.02 - m0) / (m1 - m0))


def write_plot(out, table, modes, snrs):
    """One panel per mode: mean CER in per cent against SNR, a line per signal and decoder."""
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    data = out + ".dat"
    series = []
    with open(data, "w") as f:
        for mode in modes:
            for (m, source, decoder), by_snr in table.items():
                if m != mode:
                    continue
                f.write("# %s %s %s\n" % (mode, source, decoder))
                for s in snrs:
                    f.write("%d %.2f\n" % (s, 100 * sum(by_snr[s]) / len(by_snr[s])))
                f.write("\n\n")
                series.append((mode, source, decoder))
    style = {("gen", "talvo"): 'lw 2.5 lc rgb "#c00000" dt 1', ("minimodem", "talvo"): 'lw 2.5 lc rgb "#c00000" dt 2',
             ("gen", "minimodem"): 'lw 1.5 lc rgb "#0050c0" dt 1', ("minimodem", "minimodem"): 'lw 1.5 lc rgb "#0050c0" dt 2',
             ("gen", "multimon-ng"): 'lw 1.5 lc rgb "#008000" dt 1', ("gen", "fldigi"): 'lw 1.5 lc rgb "#e08000" dt 1'}
    cols = 3
    rows = (len(modes) + cols - 1) // cols
    lines = ['set terminal pngcairo size %d,%d font "sans,9"' % (420 * cols, 320 * rows), 'set output "%s.png"' % out,
             'set multiplot layout %d,%d' % (rows, cols), 'set xrange [%d:%d]' % (min(snrs), max(snrs)),
             'set yrange [0:100]', 'set grid', 'set xlabel "SNR in 3000 Hz (dB)"', 'set ylabel "CER (%)"',
             'set key right center opaque box', 'set arrow from graph 0, first 2 to graph 1, first 2 nohead lc rgb "#808080"']
    for mode in modes:
        plots = ['"%s" index %d using 1:2 with linespoints pt 7 ps 0.5 %s title "%s (%s)"'
                 % (data, i, style.get((source, decoder), "lw 1.5"), decoder, SOURCE_LABEL[source] + " signal")
                 for i, (m, source, decoder) in enumerate(series) if m == mode]
        lines.append('set title "%s"' % MODES[mode][5])
        lines.append("plot " + ", ".join(plots))
    lines.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(lines).encode(), check=True)
    os.remove(data)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--modes", default=",".join(MODES))
    p.add_argument("--snr", default="10:-10", help="FROM:TO in 1 dB steps")
    p.add_argument("--seeds", type=int, default=3)
    p.add_argument("--rate", type=int, default=0, help="sample rate of every signal (default: FSK 48000, CW 8000)")
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--out", default="", help="OUT.csv, OUT.md and OUT.png (default: only the table on stdout)")
    p.add_argument("--talvo-arg", action="append", default=[], help="extra talvo argument (repeatable)")
    p.add_argument("--gen-arg", action="append", default=[],
                   help="extra talvo-gen argument (repeatable), e.g. --gen-arg=--invert or --gen-arg=--offset=250")
    p.add_argument("--sources", default="gen,minimodem")
    p.add_argument("--with", dest="extra", action="append", default=[],
                   help="CSV of further rows (as fldigi_cer_vs_snr.py writes) for the tables and plot (repeatable)")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    hi, lo = (int(x) for x in args.snr.split(":"))
    snrs = list(range(hi, lo - 1, -1)) if hi >= lo else list(range(hi, lo + 1))
    snrs.sort(reverse=True)
    modes = args.modes.split(",")
    sources = args.sources.split(",")
    tmp = tempfile.mkdtemp(prefix="talvo-cer-")
    started = time.time()
    for mode in modes:
        mm, text = MODES[mode][3], MODES[mode][4]
        if mm and "minimodem" in sources:
            subprocess.run(["minimodem", "--tx", "-q", "-R", str(mode_rate(args, mode)), "-f",
                            os.path.join(tmp, "clean_%s.wav" % mode)] + mm.split(),
                           input=("  " + text + "\n").encode(), check=True)
    jobs = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for mode in modes:
            for source in sources:
                if source == "minimodem" and not MODES[mode][3]:
                    continue
                for snr in snrs:
                    for seed in range(1, args.seeds + 1):
                        jobs.append(pool.submit(one_point, args, mode, source, snr, seed, tmp))
        rows = [j.result() for j in jobs]
    shutil.rmtree(tmp, ignore_errors=True)
    elapsed = time.time() - started

    for path in args.extra:  # rows measured elsewhere, e.g. fldigi in real time
        source_of = {label: key for key, label in SOURCE_LABEL.items()}
        with open(path) as f:
            for line in f.read().splitlines()[1:]:
                mode, signal, decoder, snr, seed, value = line.split(",")
                if mode in modes and int(snr) in snrs:
                    rows.append((mode, source_of[signal], int(snr), int(seed), {decoder: float(value)}))
    table = {}  # (mode, source, decoder) -> snr -> [cer per seed]
    for mode, source, snr, seed, results in rows:
        for decoder, value in results.items():
            table.setdefault((mode, source, decoder), {}).setdefault(snr, []).append(value)
    thresholds = {key: threshold(snrs, [sum(by_snr[s]) / len(by_snr[s]) for s in snrs])
                  for key, by_snr in table.items()}

    decoders = [("gen", "talvo"), ("minimodem", "talvo"), ("gen", "minimodem"), ("minimodem", "minimodem"),
                ("gen", "fldigi"), ("gen", "multimon-ng")]
    decoders = [sd for sd in decoders if any(key[1:] == sd for key in table)]
    md = ["SNR (dB) at which the mean CER reaches 2 %% (%d seeds a point, %+d to %+d dB in 1 dB steps; in"
          " brackets: where the line to the next lower point crosses 2 %%):" % (args.seeds, snrs[0], snrs[-1]), "",
          "| mode | " + " | ".join("%s on %s" % (d, SOURCE_LABEL[s]) for s, d in decoders) + " |",
          "|---|" + "---|" * len(decoders)]
    for mode in modes:
        md.append("| %s | " % mode + " | ".join(thresholds.get((mode,) + sd, "") for sd in decoders) + " |")
    md += ["", "Mean CER in per cent:", "",
           "| mode | signal | decoder | 2 % at | " + " | ".join("%+d" % s for s in snrs) + " |",
           "|---|---|---|---|" + "---|" * len(snrs)]
    for mode in modes:
        for source, decoder in decoders:
            by_snr = table.get((mode, source, decoder))
            if by_snr:
                md.append("| %s | %s | %s | %s | %s |" % (
                    mode, SOURCE_LABEL[source], decoder, thresholds[(mode, source, decoder)].split(" ")[0],
                    " | ".join("%.0f" % (100 * sum(by_snr[s]) / len(by_snr[s])) for s in snrs)))
    print("\n".join(md))
    print("%d points in %.0f s" % (len(rows), elapsed), file=sys.stderr)
    if args.out:
        with open(args.out + ".csv", "w") as f:
            f.write("mode,signal,decoder,snr_db,seed,cer\n")
            for mode, source, snr, seed, results in sorted(rows, key=lambda r: (modes.index(r[0]), r[1], -r[2], r[3])):
                for decoder, value in results.items():
                    f.write("%s,%s,%s,%d,%d,%.4f\n" % (mode, SOURCE_LABEL[source], decoder, snr, seed, value))
        with open(args.out + ".md", "w") as f:
            f.write("\n".join(md) + "\n")
        write_plot(args.out, table, modes, snrs)


if __name__ == "__main__":
    main()

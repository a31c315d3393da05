#!/usr/bin/env python3
"""Character error rate against signal-to-noise ratio: TALVO beside minimodem and multimon-ng.

Usage: bench/cer_vs_snr.py BUILD_DIR [--modes rtty45,cw20] [--snr 10:-10] [--seeds 3]
                           [--rate 48000] [--jobs 8] [--csv FILE] [--talvo-arg=--front-end=off]

For every mode, SNR step and seed it writes a test signal with talvo-gen, and for the FSK modes
minimodem can send also a clean minimodem --tx file with the same noise added here; each file is
decoded by the whole program (headless, fast pace, capture on, buffer saved through the menu)
and by the peer decoder (minimodem --rx for FSK, multimon-ng MORSE_CW for CW).

SNR is signal power against the power of white Gaussian noise in 3000 Hz (as talvo-gen has it).
CER is the edit distance between the sent text and the best-matching stretch of the received
text, over the length of the sent text, both upper-cased with all white space removed: junk
decoded from noise before the signal starts or after it ends is not counted, lost, wrong and
extra characters inside it are.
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
import wave

FSK_TEXT = ("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 "
            "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS "
            "SPHINX OF BLACK QUARTZ JUDGE MY VOW 73")
CW_TEXT = "CQ CQ DE TALVO THE QUICK BROWN FOX 0123456789"
CENTRE = 1200

# name: talvo-gen arguments, talvo keys after the menu command (F5 in Baudot: unshift on space,
# as minimodem does), menu command,
#       minimodem arguments (tx and rx; None: minimodem has no such mode), text
MODES = {
    "rtty45":   ("rtty --baud 45.45 --shift 170", ["F2", "F2", "F5"], "r",
                 "-5 --stopbits 1.5 -M 1115 -S 1285 45.45", FSK_TEXT),
    "rtty50w":  ("rtty --baud 50 --shift 450", ["F2", "F2", "F2", "F5"], "r",
                 "-5 --stopbits 1.5 -M 975 -S 1425 50", FSK_TEXT),
    "rtty75":   ("rtty --baud 75 --shift 170", ["F5"], "r",
                 "-5 --stopbits 1.5 -M 1115 -S 1285 75", FSK_TEXT),
    "ascii110": ("ascii --baud 110 --shift 170", ["F3", "F3"], "r",
                 "-8 --stopbits 2 -M 1115 -S 1285 110", FSK_TEXT),
    "ascii300": ("ascii --baud 300 --shift 170", ["F3", "F3", "F2", "F2"], "r",
                 "-8 --stopbits 2 -M 1115 -S 1285 300", FSK_TEXT),
    "sitor100": ("amtor --shift 170", ["F3"], "r", None, FSK_TEXT),
    "cw12":     ("cw --wpm 12", [], "c", None, CW_TEXT),
    "cw20":     ("cw --wpm 20", [], "c", None, CW_TEXT),
    "cw30":     ("cw --wpm 30", [], "c", None, CW_TEXT),
}
# minimodem sends ASCII with one stop bit: F5 sets the receive screen's word format for it.
MINIMODEM_KEYS = {"ascii110": ["F5"], "ascii300": ["F5"]}
# The CW receive screen measures the speed on the first seven marks: a preamble gives them.
CW_PREAMBLE = "VVV VVV "
SENT_PREFIX = {
    "cw12": CW_PREAMBLE, "cw20": CW_PREAMBLE, "cw30": CW_PREAMBLE,
}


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


def read_wav(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        rate = w.getframerate()
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    return rate, data


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def add_noise(clean_path, out_path, snr_db, seed):
    rate, data = read_wav(clean_path)
    # Signal power over the keyed part (the samples above a small level).
    active = [x for x in data if abs(x) > 30]
    power = sum(float(x) * x for x in active) / max(1, len(active))
    scale = 0.25 * 32767 / max(1.0, math.sqrt(2 * power))  # tone peak at a quarter of full scale
    power *= scale * scale
    sigma = math.sqrt(power * 10 ** (-snr_db / 10) * (rate / 2) / 3000)
    rng = random.Random(seed * 7919 + 17)
    out = array.array("h", (max(-32768, min(32767, int(round(x * scale + rng.gauss(0, sigma))))) for x in data))
    write_wav(out_path, rate, out)


def duration(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def run_talvo(build, wav, menu, keys, seconds, extra, work):
    os.makedirs(work, exist_ok=True)
    shutil.copy(os.path.join(build, "TALVO.MSG"), work)
    script = os.path.join(work, "keys.txt")
    with open(script, "w") as f:
        # CW: a key during the opening speed measurement would end it, and a key breaks the
        # character being received: the short CW text is read from the screen instead.
        if menu == "c":
            f.write("\n".join(['"c"'] + keys + ["wait %.1f" % seconds, "dump " + os.path.join(work, "SCREEN.TXT"), "F10", '"q"']) + "\n")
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
            with open(os.path.join(work, "SCREEN.TXT"), encoding="utf-8", errors="replace") as f:
                return "".join(f.read().splitlines(True)[1:24])
        with open(os.path.join(work, "OUT.TXT"), encoding="latin-1") as f:
            return f.read()
    except OSError:
        return ""


def run_minimodem(wav, mm):
    r = subprocess.run(["minimodem", "--rx", "-q", "-f", wav] + mm.split(), capture_output=True, timeout=600)
    return r.stdout.decode("latin-1")


def run_multimon(wav, work):
    raw = os.path.join(work, "cw.raw")
    subprocess.run(["sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-r", "22050", raw], check=True)
    r = subprocess.run(["multimon-ng", "-q", "-t", "raw", "-a", "MORSE_CW", raw], capture_output=True, timeout=600)
    return r.stdout.decode("latin-1").replace("MORSE_CW:", "")


def one_point(args, mode, source, snr, seed, tmp):
    gen, keys, menu, mm, text = MODES[mode]
    work = os.path.join(tmp, "%s_%s_%g_%d" % (mode, source, snr, seed))
    os.makedirs(work, exist_ok=True)
    wav = os.path.join(work, "in.wav")
    if source == "gen":
        subprocess.run([os.path.join(args.build, "talvo-gen")] + gen.split() +
                       ["--rate", str(args.rate), "--snr", str(snr), "--seed", str(seed), "--text", SENT_PREFIX.get(mode, "") + text,
                        "-o", wav], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        add_noise(os.path.join(tmp, "clean_%s.wav" % mode), wav, snr, seed)
    seconds = duration(wav) + 1
    if source == "minimodem":
        keys = keys + MINIMODEM_KEYS.get(mode, [])
    results = {"talvo": cer(text, run_talvo(args.build, wav, menu, keys, seconds, args.talvo_arg, work))}
    if mm:
        results["minimodem"] = cer(text, run_minimodem(wav, mm))
    if menu == "c":
        results["multimon-ng"] = cer(text, run_multimon(wav, work))
    shutil.rmtree(work, ignore_errors=True)
    return mode, source, snr, seed, results


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--modes", default=",".join(MODES))
    p.add_argument("--snr", default="10:-10", help="FROM:TO in 1 dB steps")
    p.add_argument("--seeds", type=int, default=3)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--csv", default="")
    p.add_argument("--talvo-arg", action="append", default=[], help="extra talvo argument (repeatable)")
    p.add_argument("--sources", default="gen,minimodem")
    args = p.parse_args()
    hi, lo = (int(x) for x in args.snr.split(":"))
    snrs = list(range(hi, lo - 1, -1)) if hi >= lo else list(range(hi, lo + 1))
    modes = args.modes.split(",")
    sources = args.sources.split(",")
    tmp = tempfile.mkdtemp(prefix="talvo-cer-")
    for mode in modes:
        mm, text = MODES[mode][3], MODES[mode][4]
        if mm and "minimodem" in sources:
            subprocess.run(["minimodem", "--tx", "-q", "-R", str(args.rate), "-f", os.path.join(tmp, "clean_%s.wav" % mode)]
                           + mm.split(), input=("  " + text + "\n").encode(), check=True)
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
    # Mean CER per mode, source, decoder and SNR.
    table = {}
    for mode, source, snr, seed, results in rows:
        for decoder, value in results.items():
            table.setdefault((mode, source, decoder), {}).setdefault(snr, []).append(value)
    if args.csv:
        with open(args.csv, "w") as f:
            f.write("mode,source,decoder,snr,cer\n")
            for (mode, source, decoder), by_snr in sorted(table.items()):
                for snr in snrs:
                    v = by_snr.get(snr)
                    if v:
                        f.write("%s,%s,%s,%d,%.4f\n" % (mode, source, decoder, snr, sum(v) / len(v)))
    print("| mode | signal | decoder | 2 % at | " + " | ".join("%+d" % s for s in snrs) + " |")
    print("|---|---|---|---|" + "---|" * len(snrs))
    for (mode, source, decoder), by_snr in table.items():
        means = [sum(by_snr[s]) / len(by_snr[s]) for s in snrs]
        # Threshold: the lowest SNR from which on upwards every point is at most 2 %.
        threshold = None
        for s, m in zip(snrs, means):
            if m > 0.02:
                break
            threshold = s
        print("| %s | %s | %s | %s | %s |" % (mode, "talvo-gen" if source == "gen" else "minimodem --tx", decoder,
                                             "%+d dB" % threshold if threshold is not None else "-",
                                             " | ".join("%.0f" % (100 * m) for m in means)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()

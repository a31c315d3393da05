#!/usr/bin/python3
"""Character error rate against signal-to-noise ratio: TALVO beside minimodem, multimon-ng and fldigi.

Usage: bench/cer_vs_snr.py BUILD_DIR [--modes rtty45,cw20] [--conditions awgn,carrier,fade1,fade01]
                           [--snr 10:-10[:STEP] | --snr 10,4,0] [--seeds 3] [--quick]
                           [--jobs 8] [--rate HZ] [--out bench/cer_vs_snr] [--fldigi]
                           [--sources gen,minimodem] [--talvo-arg=--front-end=off]

Every speed and shift of the FSK receive screen (Baudot 45.45, 50, 56.92, 75, 100 Bd; ASCII 75,
100, 110, 150, 300 Bd; SITOR-B 100 Bd; shifts 170, 200, 425, 450, 850 Hz) and CW at 12, 20 and
30 wpm, under each condition, every SNR step and seed in one run, on a pool of --jobs processes:

- conditions: `awgn` white Gaussian noise alone; `carrier` (FSK) a steady unkeyed carrier as
  strong as the signal, 1.5 baud (at least 60 Hz) above the upper tone, on from a second before
  the signal starts; `fade1` and `fade01` selective Rayleigh fading: two paths 2 ms apart, each
  faded on its own with a Gaussian Doppler spectrum 1 Hz or 0.1 Hz wide (two sigma), mean power
  that of the signal, the same fading at every SNR of a seed. The impaired signals start after a
  second of noise (and carrier);
- signals: talvo-gen, and for the modes minimodem can send also `minimodem --tx`. Under `awgn`
  talvo-gen adds its own noise (--snr, --seed); otherwise a clean file is impaired here (numpy,
  seeded by the SNR's seed and the condition); --gen-arg=--offset=HZ moves minimodem's tones
  (sent and received) by as much;
- decoders: the whole program (headless, fast pace; FSK: capture on, buffer saved through the
  menu; CW: a dump of the receive screen's text area, as a key during the opening speed
  measurement would end it), minimodem --rx for the FSK modes it has, multimon-ng MORSE_CW
  (resampled to 22050 Hz) for CW, and with --fldigi fldigi on the talvo-gen files
  (fldigi_cer_vs_snr.py, in real time, beside the rest).

The text begins with a header line (FSK: `ZCZC WA42`, as a NAVTEX bulletin; CW: `CQ CQ DE
TALVO`), scored on its own as well as with the rest: the first characters are the ones a
receiver still learning the signal loses.

SNR is tone power (faded: its mean) against the power of white Gaussian noise in 3000 Hz (as
talvo-gen has it: noise of standard deviation sigma at rate R puts sigma^2 * 3000 / (R/2) into
3000 Hz). FSK is sent at 48 kHz, CW at 8 kHz (multimon-ng is worse at 48 kHz); --rate sets one
rate for all. Without --snr each condition has its range (noise and carrier +10 to -10 dB,
fading +20 to -4 dB), in 1 dB steps (--quick: 3 dB steps and 2 seeds, for one case in a minute
or two).

CER is the edit distance between the sent text and the best-matching stretch of the received
text, over the length of the sent text, both upper-cased with all white space removed: junk
decoded from noise before the signal starts or after it ends is not counted, lost, wrong and
extra characters inside it are. The header's CER is the edits of that alignment that fall on
the header, over its length. "2 % at" is the lowest SNR from which on upwards every point's
mean CER is 2 % or less (">+10" when not even the top point is; "<=-10" when all are), and in
brackets the SNR where the straight line from it to the next lower point crosses 2 %.

Writes OUT.csv (one line per mode, condition, signal, decoder, SNR and seed), OUT.md (the
tables) and, with gnuplot installed, OUT.png (CER against SNR, one panel per mode and
condition). --with CSV adds rows measured elsewhere (fldigi_cer_vs_snr.py) to all three.
Needs python3-numpy for the impaired conditions.
"""
import argparse
import collections
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

FSK_HEADER = "ZCZC WA42"
FSK_TEXT = (FSK_HEADER + "\n" + "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 "
            "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS "
            "SPHINX OF BLACK QUARTZ JUDGE MY VOW 73")
CW_HEADER = "CQ CQ DE TALVO"
CW_TEXT = CW_HEADER + " THE QUICK BROWN FOX 0123456789"

# gen: talvo-gen arguments; keys: talvo keys after the menu command (F5 in Baudot: unshift on
# space, as minimodem does); menu: menu command; mm: minimodem arguments (tx and rx; None:
# minimodem has no such mode); baud and shift place the interfering carrier.
Mode = collections.namedtuple("Mode", "gen keys menu mm text header label baud shift")


def baudot(baud, shift, keys):
    low, high = 1200 - shift / 2, 1200 + shift / 2
    return Mode("rtty --baud %s --shift %d" % (baud, shift), keys + ["F5"], "r",
                "-5 --stopbits 1.5 -M %g -S %g %s" % (low, high, baud), FSK_TEXT, FSK_HEADER,
                "RTTY %s Bd / %d Hz" % (baud, shift), float(baud), shift)


def ascii_mode(baud, keys):
    return Mode("ascii --baud %d --shift 170" % baud, ["F3", "F3"] + keys, "r",
                "-8 --stopbits 2 -M 1115 -S 1285 %d" % baud, FSK_TEXT, FSK_HEADER,
                "ASCII %d Bd / 170 Hz" % baud, float(baud), 170)


def cw_mode(wpm):
    return Mode("cw --wpm %d" % wpm, [], "c", None, CW_TEXT, CW_HEADER, "CW %d wpm" % wpm, wpm / 1.2, 0)


# The receive screen opens in Baudot 75 Bd; F2 steps the speed (Baudot 45.45, 50, 56.92, 75,
# 100; ASCII 75, 100, 110, 150, 300), F3 the mode (Baudot, SITOR-B, ASCII at 110).
MODES = {
    "rtty45":     baudot("45.45", 170, ["F2", "F2"]),
    "rtty50w":    baudot("50", 450, ["F2", "F2", "F2"]),
    "rtty75":     baudot("75", 170, []),
    "ascii110":   ascii_mode(110, []),
    "ascii300":   ascii_mode(300, ["F2", "F2"]),
    "sitor100":   Mode("amtor --shift 170", ["F3"], "r", None, FSK_TEXT, FSK_HEADER, "SITOR-B 100 Bd / 170 Hz",
                       100.0, 170),
    "cw12":       cw_mode(12),
    "cw20":       cw_mode(20),
    "cw30":       cw_mode(30),
    "rtty50":     baudot("50", 170, ["F2", "F2", "F2"]),
    "rtty56":     baudot("56.92", 170, ["F2", "F2", "F2", "F2"]),
    "rtty100":    baudot("100", 170, ["F2"]),
    "rtty45s200": baudot("45.45", 200, ["F2", "F2"]),
    "rtty50s425": baudot("50", 425, ["F2", "F2", "F2"]),
    "rtty50s850": baudot("50", 850, ["F2", "F2", "F2"]),
    "ascii75":    ascii_mode(75, ["F2", "F2", "F2"]),
    "ascii100":   ascii_mode(100, ["F2", "F2", "F2", "F2"]),
    "ascii150":   ascii_mode(150, ["F2"]),
}
# The modes of the table before the conditions came in: the default --modes.
MAIN_MODES = ["rtty45", "rtty50w", "rtty75", "ascii110", "ascii300", "sitor100", "cw12", "cw20", "cw30"]
# condition: description, default SNR range
CONDITIONS = {
    "awgn": ("white Gaussian noise", "10:-10"),
    "carrier": ("a steady carrier beside the signal", "10:-10"),
    "fade1": ("selective Rayleigh fading, 1 Hz Doppler spread", "20:-4"),
    "fade01": ("selective Rayleigh fading, 0.1 Hz Doppler spread", "20:-4"),
}
LEAD_SECONDS = 1.0  # noise (and carrier) before an impaired signal starts
FADE_DELAY = 0.002  # between the two paths
CARRIER_DB = 0.0    # the carrier's power against the signal's
# minimodem sends ASCII with one stop bit: F5 sets the receive screen's word format for it.
MINIMODEM_KEYS = {m: ["F5"] for m in MODES if m.startswith("ascii")}
# The CW receive screen measures the speed on the first seven marks: a preamble gives them.
CW_PREAMBLE = "VVV VVV "
SENT_PREFIX = {m: CW_PREAMBLE for m in MODES if MODES[m].menu == "c"}
SOURCE_LABEL = {"gen": "talvo-gen", "minimodem": "minimodem --tx"}


def normalise(text):
    return "".join(ch for ch in text.upper() if ch.isprintable() and not ch.isspace())


def cer(sent, got):
    """Edit distance of `sent` against the best substring of `got`, over len(sent)."""
    return cer_with_header(sent, got, "")[0]


def cer_with_header(sent, got, header):
    """The CER of `sent` against the best substring of `got`, and that of its first characters
    (`header`, a prefix of `sent`): the edits of the same alignment that fall on them."""
    a, b = normalise(sent), normalise(got)
    h = len(normalise(header))
    if not a:
        return 0.0, 0.0
    rows = [[0] * (len(b) + 1)]  # free start anywhere in b
    for i in range(1, len(a) + 1):
        previous, current = rows[-1], [i] + [0] * len(b)
        ai = a[i - 1]
        for j in range(1, len(b) + 1):
            cost = previous[j - 1] + (ai != b[j - 1])
            current[j] = min(cost, previous[j] + 1, current[j - 1] + 1)
        rows.append(current)
    last = rows[-1]
    j = min(range(len(b) + 1), key=lambda k: last[k])  # free end anywhere in b
    total = last[j]
    header_edits, i = 0, len(a)
    while i > 0:  # back along the alignment, counting the edits on the header's characters
        here = rows[i][j]
        if j > 0 and here == rows[i - 1][j - 1] + (a[i - 1] != b[j - 1]):
            step, i, j = here - rows[i - 1][j - 1], i - 1, j - 1
            on_header = i < h
        elif here == rows[i - 1][j] + 1:
            step, i = 1, i - 1
            on_header = i < h
        else:
            step, j = 1, j - 1
            on_header = 0 < i < h
        header_edits += step if on_header else 0
    return total / len(a), (header_edits / h if h else 0.0)


def noise_sigma(amplitude, snr_db, rate):
    """Standard deviation of white noise at `rate` that gives `snr_db` in 3000 Hz (as talvo-gen)."""
    bandwidth = min(3000.0, rate / 2)
    in_band = amplitude * amplitude / 2 / 10 ** (snr_db / 10)
    return math.sqrt(in_band * (rate / 2) / bandwidth)


def read_wav(path):
    import numpy as np
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float), w.getframerate()


def write_wav(path, samples, rate):
    import numpy as np
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(samples), -32768, 32767).astype("<i2").tobytes())


def rayleigh_gain(n, rate, spread_hz, rng):
    """A complex Gaussian gain of mean power 1 at `rate` for `n` samples, with a Gaussian
    Doppler spectrum `spread_hz` wide (two sigma): white noise filtered at a low rate, then
    interpolated."""
    import numpy as np
    low_rate = 20 * spread_hz
    seconds = max(n / rate, 40 / spread_hz)  # long enough for the filter's resolution
    count = int(seconds * low_rate) + 2
    white = (rng.normal(size=count) + 1j * rng.normal(size=count)) / math.sqrt(2)
    freq = np.fft.fftfreq(count, 1 / low_rate)
    shape = np.exp(-freq ** 2 / (4 * (spread_hz / 2) ** 2))  # amplitude: power has sigma spread/2
    gain = np.fft.ifft(np.fft.fft(white) * shape) / math.sqrt(np.mean(shape ** 2))
    t = np.arange(n) / rate
    t_low = np.arange(count) / low_rate
    return np.interp(t, t_low, gain.real) + 1j * np.interp(t, t_low, gain.imag)


def fade(signal, rate, spread_hz, rng):
    """Two paths FADE_DELAY apart, each with its own Rayleigh gain, of half the power each."""
    import numpy as np
    n = len(signal)
    weights = np.zeros(n)  # the analytic signal: the spectrum's positive half, doubled
    weights[0] = 1
    weights[1:(n + 1) // 2] = 2
    if n % 2 == 0:
        weights[n // 2] = 1
    analytic = np.fft.ifft(np.fft.fft(signal) * weights)
    d = int(round(FADE_DELAY * rate))
    delayed = np.concatenate([np.zeros(d, complex), analytic[:n - d]])
    g0, g1 = (rayleigh_gain(n, rate, spread_hz, rng) / math.sqrt(2) for _ in range(2))
    return np.real(g0 * analytic + g1 * delayed)


def impair(clean_path, out_path, mode, condition, snr_db, seed):
    """Scales a clean file as talvo-gen sets its amplitude with noise, applies the condition
    (awgn: noise alone, from the first sample, as before the conditions came in) and adds the
    noise."""
    import numpy as np
    x, rate = read_wav(clean_path)
    active = x[np.abs(x) > 30]  # the keyed part, not the silence around it
    peak = math.sqrt(2 * np.mean(active ** 2)) if len(active) else 1.0
    amplitude = 32768 * min(0.5, 0.9 / (1 + 4 * noise_sigma(1, snr_db, rate)))
    if condition != "awgn":
        amplitude /= 3  # headroom: fading peaks, a carrier on top
    signal = x * (amplitude / max(1.0, peak))
    rng = np.random.default_rng([seed, int(snr_db * 10) + 1000, list(CONDITIONS).index(condition)])
    if condition != "awgn":
        signal = np.concatenate([np.zeros(int(LEAD_SECONDS * rate)), signal, np.zeros(rate // 2)])
    if condition.startswith("fade"):
        # The same fading at every SNR of a seed, so that the points of a line differ in noise only.
        fading = np.random.default_rng([seed, list(CONDITIONS).index(condition)])
        signal = fade(signal, rate, {"fade1": 1.0, "fade01": 0.1}[condition], fading)
    if condition == "carrier":
        m = MODES[mode]
        hz = 1200 + m.shift / 2 + max(1.5 * m.baud, 60)
        t = np.arange(len(signal)) / rate
        signal = signal + amplitude * 10 ** (CARRIER_DB / 20) * np.cos(2 * math.pi * hz * t + rng.uniform(0, 6.3))
    write_wav(out_path, signal + rng.normal(0, noise_sigma(amplitude, snr_db, rate), len(signal)), rate)


def applies(mode, condition):
    """The carrier beside the signal is a test of the FSK front end: a CW band holds one tone."""
    return not (condition == "carrier" and MODES[mode].menu == "c")


def add_noise(clean_path, out_path, snr_db, seed):
    """White Gaussian noise alone at `snr_db` on a clean file (the `awgn` condition)."""
    impair(clean_path, out_path, None, "awgn", snr_db, seed)


def mode_rate(args, mode):
    return args.rate or (8000 if MODES[mode].menu == "c" else 48000)


def clean_path(tmp, mode, source):
    return os.path.join(tmp, "clean_%s_%s.wav" % (source, mode))


def gen_offset(args):
    """The offset in Hz that --gen-arg=--offset=HZ gives talvo-gen's tones (0: none)."""
    for i, a in enumerate(args.gen_arg):
        if a.startswith("--offset="):
            return float(a.split("=", 1)[1])
        if a == "--offset" and i + 1 < len(args.gen_arg):
            return float(args.gen_arg[i + 1])
    return 0.0


def mm_args(args, mode):
    """minimodem's arguments for `mode`, its tones moved by talvo-gen's offset, so that both
    sources are sent alike off the centre."""
    offset = gen_offset(args)
    return re.sub(r"-([MS]) ([0-9.]+)", lambda m: "-%s %g" % (m.group(1), float(m.group(2)) + offset), MODES[mode].mm)


def make_clean(args, mode, source, tmp):
    """The clean signal of `source` in `mode`, which the impaired files are made of."""
    m, path = MODES[mode], clean_path(tmp, mode, source)
    if source == "gen":
        subprocess.run([os.path.join(args.build, "talvo-gen")] + m.gen.split() +
                       ["--rate", str(mode_rate(args, mode)), "--text", SENT_PREFIX.get(mode, "") + m.text,
                        "-o", path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(["minimodem", "--tx", "-q", "-R", str(mode_rate(args, mode)), "-f", path] + mm_args(args, mode).split(),
                       input=("  " + m.text + "\n").encode(), check=True)


def make_signal(args, mode, source, condition, snr, seed, wav, tmp):
    """The file every decoder gets for this point (make_clean has made the clean ones)."""
    if source == "gen" and condition == "awgn":
        m = MODES[mode]
        subprocess.run([os.path.join(args.build, "talvo-gen")] + m.gen.split() +
                       ["--rate", str(mode_rate(args, mode)), "--snr", str(snr), "--seed", str(seed),
                        "--text", SENT_PREFIX.get(mode, "") + m.text, "-o", wav] + args.gen_arg,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        impair(clean_path(tmp, mode, source), wav, mode, condition, snr, seed)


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


def one_point(args, mode, condition, source, snr, seed, tmp):
    m = MODES[mode]
    work = os.path.join(tmp, "%s_%s_%s_%g_%d" % (mode, condition, source, snr, seed))
    os.makedirs(work, exist_ok=True)
    wav = os.path.join(work, "in.wav")
    make_signal(args, mode, source, condition, snr, seed, wav, tmp)
    keys = m.keys + (MINIMODEM_KEYS.get(mode, []) if source == "minimodem" else [])
    seconds = duration(wav) + 1
    texts = {"talvo": run_talvo(args.build, wav, m.menu, keys, seconds, args.talvo_arg, work)}
    if m.mm:
        texts["minimodem"] = run_minimodem(wav, mm_args(args, mode))
    if m.menu == "c":
        texts["multimon-ng"] = run_multimon(wav, work)
    shutil.rmtree(work, ignore_errors=True)
    return mode, condition, source, snr, seed, {d: cer_with_header(m.text, t, m.header) for d, t in texts.items()}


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


def parse_snrs(text, quick):
    """FROM:TO[:STEP] (1 dB steps, --quick 3) or a comma list; from high to low."""
    if "," in text:
        return sorted((int(x) for x in text.split(",")), reverse=True)
    parts = [int(x) for x in text.split(":")]
    hi, lo = max(parts[:2]), min(parts[:2])
    step = parts[2] if len(parts) > 2 else (3 if quick else 1)
    return list(range(hi, lo - 1, -abs(step)))


def sentence(text):
    return text[0].upper() + text[1:]


def mean(values):
    return sum(values) / len(values)


def write_plot(out, table, panels, snrs_of):
    """One panel per mode and condition: mean CER in per cent against SNR, a line per signal and decoder."""
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    data = out + ".dat"
    series = []
    with open(data, "w") as f:
        for mode, condition in panels:
            for (m, c, source, decoder), by_snr in table.items():
                if (m, c) != (mode, condition):
                    continue
                f.write("# %s %s %s %s\n" % (mode, condition, source, decoder))
                for s in snrs_of[condition]:
                    if s in by_snr:
                        f.write("%d %.2f\n" % (s, 100 * mean([v[0] for v in by_snr[s]])))
                f.write("\n\n")
                series.append((mode, condition, source, decoder))
    style = {("gen", "talvo"): 'lw 2.5 lc rgb "#c00000" dt 1', ("minimodem", "talvo"): 'lw 2.5 lc rgb "#c00000" dt 2',
             ("gen", "minimodem"): 'lw 1.5 lc rgb "#0050c0" dt 1', ("minimodem", "minimodem"): 'lw 1.5 lc rgb "#0050c0" dt 2',
             ("gen", "multimon-ng"): 'lw 1.5 lc rgb "#008000" dt 1', ("gen", "fldigi"): 'lw 1.5 lc rgb "#e08000" dt 1'}
    cols = 4
    rows = (len(panels) + cols - 1) // cols
    lines = ['set terminal pngcairo size %d,%d font "sans,9"' % (400 * cols, 300 * rows), 'set output "%s.png"' % out,
             'set multiplot layout %d,%d' % (rows, cols), 'set yrange [0:100]', 'set grid',
             'set xlabel "SNR in 3000 Hz (dB)"', 'set ylabel "CER (%)"', 'set key right center opaque box',
             'set arrow from graph 0, first 2 to graph 1, first 2 nohead lc rgb "#808080"']
    for mode, condition in panels:
        plots = ['"%s" index %d using 1:2 with linespoints pt 7 ps 0.5 %s title "%s (%s)"'
                 % (data, i, style.get((source, decoder), "lw 1.5"), decoder, SOURCE_LABEL[source] + " signal")
                 for i, (m, c, source, decoder) in enumerate(series) if (m, c) == (mode, condition)]
        snrs = snrs_of[condition]
        lines.append('set xrange [%d:%d]' % (min(snrs), max(snrs)))
        lines.append('set title "%s, %s"' % (MODES[mode].label, CONDITIONS[condition][0]))
        lines.append("plot " + ", ".join(plots))
    lines.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(lines).encode(), check=True)
    os.remove(data)


def read_rows(path):
    """Rows of a CSV this script or fldigi_cer_vs_snr.py wrote (older ones: no condition, no header CER)."""
    source_of = {label: key for key, label in SOURCE_LABEL.items()}
    rows = []
    with open(path) as f:
        lines = f.read().splitlines()
    names = lines[0].split(",")
    for line in lines[1:]:
        r = dict(zip(names, line.split(",")))
        header = float(r["header_cer"]) if r.get("header_cer") else None
        rows.append((r["mode"], r.get("condition", "awgn"), source_of[r["signal"]], int(r["snr_db"]), int(r["seed"]),
                     {r["decoder"]: (float(r["cer"]), header)}))
    return rows


def tables(rows, modes, conditions, snrs_of, seeds):
    """The markdown tables: per condition the 2 % points of the whole text and of the header line,
    then the mean CER of every row."""
    table = {}  # (mode, condition, source, decoder) -> snr -> [(cer, header cer) per seed]
    for mode, condition, source, snr, seed, results in rows:
        for decoder, value in results.items():
            table.setdefault((mode, condition, source, decoder), {}).setdefault(snr, []).append(value)
    order = [("gen", "talvo"), ("minimodem", "talvo"), ("gen", "minimodem"), ("minimodem", "minimodem"),
             ("gen", "fldigi"), ("gen", "multimon-ng")]
    md = []

    def point(key, which):
        snrs = [s for s in snrs_of[key[1]] if s in table[key]]
        values = [mean([v[which] for v in table[key][s]]) if all(v[which] is not None for v in table[key][s])
                  else None for s in snrs]
        if not snrs or None in values:
            return ""
        return threshold(snrs, values)

    for condition in conditions:
        decoders = [sd for sd in order if any(k[1] == condition and k[2:] == sd for k in table)]
        snrs = snrs_of[condition]
        for which, what in ((0, "the whole text"), (1, "the header line")):
            md += ["%s: SNR (dB) at which the mean CER of %s reaches 2 %% (%d seeds a point, %+d to %+d dB;"
                   " in brackets: where the line to the next lower point crosses 2 %%):"
                   % (sentence(CONDITIONS[condition][0]), what, seeds, snrs[0], snrs[-1]), "",
                   "| mode | " + " | ".join("%s on %s" % (d, SOURCE_LABEL[s]) for s, d in decoders) + " |",
                   "|---|" + "---|" * len(decoders)]
            for mode in modes:
                cells = [point((mode, condition) + sd, which) if (mode, condition) + sd in table else ""
                         for sd in decoders]
                if any(cells):
                    md.append("| %s | " % mode + " | ".join(cells) + " |")
            md.append("")
    for condition in conditions:
        snrs = snrs_of[condition]
        md += ["%s: mean CER in per cent (whole text / header line):" % sentence(CONDITIONS[condition][0]), "",
               "| mode | signal | decoder | 2 % at | " + " | ".join("%+d" % s for s in snrs) + " |",
               "|---|---|---|---|" + "---|" * len(snrs)]
        for mode in modes:
            for source, decoder in order:
                by_snr = table.get((mode, condition, source, decoder))
                if not by_snr:
                    continue
                cells = []
                for s in snrs:
                    if s not in by_snr:
                        cells.append("")
                    elif any(v[1] is None for v in by_snr[s]):
                        cells.append("%.0f" % (100 * mean([v[0] for v in by_snr[s]])))
                    else:
                        cells.append("%.0f/%.0f" % (100 * mean([v[0] for v in by_snr[s]]),
                                                    100 * mean([v[1] for v in by_snr[s]])))
                md.append("| %s | %s | %s | %s | %s |" % (mode, SOURCE_LABEL[source], decoder,
                                                          point((mode, condition, source, decoder), 0).split(" ")[0],
                                                          " | ".join(cells)))
        md.append("")
    return md, table


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--modes", default=",".join(MAIN_MODES), help="modes, or 'all' (default: %(default)s)")
    p.add_argument("--conditions", default="awgn", help="of %s (default: awgn)" % ",".join(CONDITIONS))
    p.add_argument("--snr", default="", help="FROM:TO[:STEP] or a list A,B,C (default: the condition's range)")
    p.add_argument("--seeds", type=int, default=0, help="seeds a point (default 3, --quick 2)")
    p.add_argument("--quick", action="store_true", help="3 dB steps and 2 seeds")
    p.add_argument("--rate", type=int, default=0, help="sample rate of every signal (default: FSK 48000, CW 8000)")
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--out", default="", help="OUT.csv, OUT.md and OUT.png (default: only the tables on stdout)")
    p.add_argument("--talvo-arg", action="append", default=[], help="extra talvo argument (repeatable)")
    p.add_argument("--gen-arg", action="append", default=[],
                   help="extra talvo-gen argument (repeatable), e.g. --gen-arg=--invert or --gen-arg=--offset=250 "
                        "(an offset moves minimodem's tones too)")
    p.add_argument("--sources", default="gen,minimodem")
    p.add_argument("--fldigi", action="store_true", help="fldigi on the talvo-gen files as well, in real time")
    p.add_argument("--with", dest="extra", action="append", default=[],
                   help="CSV of further rows (as fldigi_cer_vs_snr.py writes) for the tables and plot (repeatable)")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.seeds = args.seeds or (2 if args.quick else 3)
    modes = list(MODES) if args.modes == "all" else args.modes.split(",")
    conditions = args.conditions.split(",")
    for name in modes + conditions:
        if name not in MODES and name not in CONDITIONS:
            p.error("no such mode or condition: %s" % name)
    snrs_of = {c: parse_snrs(args.snr or CONDITIONS[c][1], args.quick) for c in conditions}
    sources = args.sources.split(",")
    tmp = tempfile.mkdtemp(prefix="talvo-cer-")
    started = time.time()
    fldigi = None
    if args.fldigi:
        fldigi_csv = os.path.join(tmp, "fldigi.csv")
        fldigi = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "fldigi_cer_vs_snr.py"), args.build,
                                   "--modes", ",".join(modes), "--conditions", ",".join(conditions),
                                   "--seeds", str(args.seeds), "--csv", fldigi_csv] +
                                  (["--snr", args.snr] if args.snr else []) + (["--quick"] if args.quick else []) +
                                  (["--rate", str(args.rate)] if args.rate else []))
    for mode in modes:
        for source in sources:
            if source == "gen" or MODES[mode].mm:
                make_clean(args, mode, source, tmp)
    jobs = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for mode in modes:
            for condition in conditions:
                for source in sources:
                    if source == "minimodem" and not MODES[mode].mm or not applies(mode, condition):
                        continue
                    for snr in snrs_of[condition]:
                        for seed in range(1, args.seeds + 1):
                            jobs.append(pool.submit(one_point, args, mode, condition, source, snr, seed, tmp))
        rows = [j.result() for j in jobs]
    print("%d points in %.0f s" % (len(rows), time.time() - started), file=sys.stderr)
    if fldigi:
        fldigi.wait()
        args.extra.append(fldigi_csv)
    for path in args.extra:  # rows measured elsewhere, e.g. fldigi in real time
        rows += [r for r in read_rows(path) if r[0] in modes and r[1] in conditions and r[3] in snrs_of[r[1]]]
    shutil.rmtree(tmp, ignore_errors=True)
    md, table = tables(rows, modes, conditions, snrs_of, args.seeds)
    print("\n".join(md))
    if args.out:
        with open(args.out + ".csv", "w") as f:
            f.write("mode,condition,signal,decoder,snr_db,seed,cer,header_cer\n")
            for mode, condition, source, snr, seed, results in sorted(
                    rows, key=lambda r: (modes.index(r[0]), conditions.index(r[1]), r[2], -r[3], r[4])):
                for decoder, (value, header) in results.items():
                    f.write("%s,%s,%s,%s,%d,%d,%.4f,%s\n" % (mode, condition, SOURCE_LABEL[source], decoder, snr, seed,
                                                             value, "" if header is None else "%.4f" % header))
        with open(args.out + ".md", "w") as f:
            f.write("\n".join(md) + "\n")
        write_plot(args.out, table, [(m, c) for c in conditions for m in modes
                                     if any(k[:2] == (m, c) for k in table)], snrs_of)


if __name__ == "__main__":
    main()

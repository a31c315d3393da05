#!/usr/bin/python3
"""fldigi's character error rate against SNR on the signals of cer_vs_snr.py, in real time.

Usage: bench/fldigi_cer_vs_snr.py BUILD_DIR [--modes rtty45,cw20] [--conditions awgn,carrier]
                                  [--snr 10:-10] [--seeds 3] [--quick] [--csv bench/fldigi_cer.csv]

fldigi decodes only live sound with a display: this starts a virtual X server (Xvfb), a
PulseAudio server of its own with one null sink per mode, and one fldigi per mode (its own
configuration directory: RTTY speed, shift, bits and stop bits are configuration settings, not
XML-RPC calls), listening to the sink's monitor. The modes run in parallel, each playing its
files one after the other with paplay in real time (about 30 minutes for all at three seeds).
The files are those cer_vs_snr.py gives TALVO (the same talvo-gen signal, condition, SNR, seed
and rate); the text fldigi received while one file played (read over XML-RPC) is scored as
there, the header line too. cer_vs_snr.py --with CSV puts the rows into its tables and plot;
cer_vs_snr.py --fldigi runs this beside its own decoders.

Needs: apt-get install fldigi xvfb pulseaudio pulseaudio-utils
"""
import argparse
import concurrent.futures
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("cer_vs_snr", os.path.join(HERE, "cer_vs_snr.py"))
cer_vs_snr = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cer_vs_snr)

# fldigi configuration per mode: modem name and fldigi_def.xml settings (indices into fldigi's
# lists: RTTYBAUD 45, 45.45, 50, 56, 75, 100, 110, 150, 200, 300; RTTYSHIFT 23, 85, 160, 170,
# 182, 200, 240, 350, 425, 850, custom; RTTYBITS 5, 7, 8; RTTYSTOP 1, 1.5, 2).
BAUD_INDEX = {45.45: 1, 50: 2, 56.92: 3, 75: 4, 100: 5, 110: 6, 150: 7, 300: 9}
SHIFT_INDEX = {170: 3, 200: 5, 425: 8, 850: 9}


def fldigi_mode(mode):
    m = cer_vs_snr.MODES[mode]
    if m.menu == "c":
        return "CW", {}
    if mode.startswith("sitor"):
        return "SITORB", {}
    settings = {"RTTYBAUD": BAUD_INDEX[m.baud], "RTTYSHIFT": SHIFT_INDEX.get(m.shift, 10)}
    if m.shift not in SHIFT_INDEX:
        settings["RTTYCUSTOMSHIFT"] = m.shift
    settings.update({"RTTYBITS": 0, "RTTYSTOP": 1} if mode.startswith("rtty") else {"RTTYBITS": 2, "RTTYSTOP": 2})
    return "RTTY", settings


FLDIGI = {mode: fldigi_mode(mode) for mode in cer_vs_snr.MODES}
# fldigi's RTTY has mark on the upper tone; talvo-gen's mark is the lower one.
CENTRE = 1200  # talvo-gen's default centre and CW tone
REVERSE = {mode for mode, m in cer_vs_snr.MODES.items() if m.menu != "c"}


def start_servers(tmp, modes, display):
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(tmp, "xdg"), DISPLAY=":%d" % display)
    os.makedirs(env["XDG_RUNTIME_DIR"], exist_ok=True)
    procs = [subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1024x768x16", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    procs.append(subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                   "--load=module-native-protocol-unix"] +
                                  ["--load=module-null-sink sink_name=%s" % m for m in modes],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(2)
    return env, procs


def start_fldigi(tmp, env, mode, port):
    config = os.path.join(tmp, "fldigi_" + mode)
    os.makedirs(config, exist_ok=True)
    settings = {"AUDIOIO": 2, "PULSESERVER": "", "SQUELCH": 0, "MYCALL": "N0CALL"}  # AUDIOIO 2: PulseAudio
    settings.update(FLDIGI[mode][1])
    with open(os.path.join(config, "fldigi_def.xml"), "w") as f:  # its presence skips the first-run wizard
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<FLDIGI_DEFS>\n' +
                "".join("<%s>%s</%s>\n" % (k, v, k) for k, v in settings.items()) + "</FLDIGI_DEFS>\n")
    proc = subprocess.Popen(["fldigi", "--config-dir", config, "--xmlrpc-server-port", str(port)],
                            env=dict(env, PULSE_SOURCE=mode + ".monitor"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
    for _ in range(60):
        try:
            server.fldigi.version()
            break
        except OSError:
            time.sleep(0.5)
    server.modem.set_by_name(FLDIGI[mode][0])
    server.modem.set_carrier(CENTRE)
    server.main.set_squelch(False)
    server.main.set_afc(True)
    server.main.set_reverse(mode in REVERSE)
    return proc, server


def run_mode(args, tmp, env, mode, port, snrs_of, lock, rows):
    proc, server = start_fldigi(tmp, env, mode, port)
    m = cer_vs_snr.MODES[mode]
    cer_vs_snr.make_clean(args, mode, "gen", tmp)
    points = [(c, snr, seed) for seed in range(1, args.seeds + 1) for c in args.conditions
              if cer_vs_snr.applies(mode, c) for snr in snrs_of[c]]
    try:
        for condition, snr, seed in points:
            wav = os.path.join(tmp, "%s_%s_%d_%d.wav" % (mode, condition, snr, seed))
            cer_vs_snr.make_signal(args, mode, "gen", condition, snr, seed, wav, tmp)
            start = server.text.get_rx_length()
            subprocess.run(["paplay", "--device=" + mode, wav], env=env, check=True)
            time.sleep(1.5)  # the decoder's delay
            end = server.text.get_rx_length()
            got = server.text.get_rx(start, end - start).data.decode("latin-1") if end > start else ""
            value, header = cer_vs_snr.cer_with_header(m.text, got, m.header)
            os.remove(wav)
            with lock:
                rows.append((mode, condition, snr, seed, value, header))
                print("%s %s %+d dB seed %d: %.3f" % (mode, condition, snr, seed, value), file=sys.stderr)
    finally:
        proc.terminate()
        proc.wait(timeout=20)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--modes", default=",".join(cer_vs_snr.MAIN_MODES), help="modes, or 'all'")
    p.add_argument("--conditions", default="awgn")
    p.add_argument("--snr", default="", help="as in cer_vs_snr.py (default: the condition's range)")
    p.add_argument("--seeds", type=int, default=0, help="default 3, --quick 2")
    p.add_argument("--quick", action="store_true", help="3 dB steps and 2 seeds")
    p.add_argument("--rate", type=int, default=0, help="as in cer_vs_snr.py")
    p.add_argument("--csv", default="")
    p.add_argument("--display", type=int, default=57)
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.seeds = args.seeds or (2 if args.quick else 3)
    args.conditions = args.conditions.split(",")
    snrs_of = {c: cer_vs_snr.parse_snrs(args.snr or cer_vs_snr.CONDITIONS[c][1], args.quick) for c in args.conditions}
    modes = list(cer_vs_snr.MODES) if args.modes == "all" else args.modes.split(",")
    tmp = tempfile.mkdtemp(prefix="talvo-fldigi-")
    env, procs = start_servers(tmp, modes, args.display)
    rows, lock = [], threading.Lock()
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(modes)) as pool:
            futures = [pool.submit(run_mode, args, tmp, env, mode, 7400 + i, snrs_of, lock, rows)
                       for i, mode in enumerate(modes)]
            for f in futures:
                f.result()
    finally:
        for proc in reversed(procs):
            proc.terminate()
            proc.wait(timeout=20)
        shutil.rmtree(tmp, ignore_errors=True)
    lines = ["mode,condition,signal,decoder,snr_db,seed,cer,header_cer"] + [
        "%s,%s,talvo-gen,fldigi,%d,%d,%.4f,%.4f" % row for row in
        sorted(rows, key=lambda r: (modes.index(r[0]), args.conditions.index(r[1]), -r[2], r[3]))]
    if args.csv:
        with open(args.csv, "w") as f:
            f.write("\n".join(lines) + "\n")
    else:
        print("\n".join(lines))


if __name__ == "__main__":
    main()

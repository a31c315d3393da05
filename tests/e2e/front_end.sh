#!/usr/bin/env bash
# The receiver front end, end to end: fixed-seed talvo-gen signals at 48 kHz a few dB above the
# threshold each mode had when this was written, decoded by the whole program in fast pace,
# each with a bound on its character error rate. Without the band-pass none of them decodes
# (the limiter would see 24 kHz of noise). Then, at the default settings, signals away from the
# centre and inverted, two stations, a drifting one and noise alone (AFC, automatic polarity,
# mark hold). Also the real DWD RTTY, NAVTEX and AG1LE CW recordings, at the default settings.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
command -v python3 >/dev/null || fail "python3 is needed to score the runs"
cp "$build/TALVO.MSG" "$dir/"

# centre HZ: TALVO.DAT with that centre frequency (a record as the program writes it by default).
centre() {
  rm -f "$dir/TALVO.DAT"
  printf '%s\n' '"q"' > "$dir/q.keys"
  run_talvo --input none --dir "$dir" --keys "$dir/q.keys" --screen /dev/null
  python3 - "$dir/TALVO.DAT" "$1" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
b[2:4] = struct.pack("<h", int(sys.argv[2]))
open(sys.argv[1], "wb").write(b)
PY
}

# run NAME INPUT_ARGS MENU "KEYS" SECONDS: decodes, leaves the received text in NAME.txt
# (FSK: the capture buffer saved through the menu; CW: the screen's text area).
run() {
  local name="$1" input="$2" menu="$3" keys="$4" seconds="$5"
  if [ "$menu" = c ]; then
    # shellcheck disable=SC2086
    printf '%s\n' '"c"' $keys "wait $seconds" "dump $dir/$name.screen" F10 '"q"' > "$dir/$name.keys"
  else
    # shellcheck disable=SC2086
    printf '%s\n' "\"$menu\"" $keys F7 "wait $seconds" F10 '"s"' '"OUT.TXT"' ENTER "wait 0.5" '"q"' '"y"' \
      > "$dir/$name.keys"
  fi
  # shellcheck disable=SC2086
  run_talvo $input --dir "$dir" --keys "$dir/$name.keys" --screen /dev/null ||
    fail "$name: talvo ended with status $?"
  if [ "$menu" = c ]; then sed -n '2,24p' "$dir/$name.screen" > "$dir/$name.txt"
  else mv "$dir/OUT.TXT" "$dir/$name.txt" 2>/dev/null || : > "$dir/$name.txt"; fi
}
# expect NAME SENT LIMIT
expect() {
  local c
  c="$(cer "$2" "$dir/$1.txt")"
  at_most "$c" "$3" ||
    fail "$1: CER $c above $3: $(tr '\n' ' ' < "$dir/$1.txt")"
  echo "$1: CER $c (at most $3)"
}

# expect_start NAME SENT: the received text, printable characters without spaces, begins with
# the first eight of the sent text (nothing lost at the start, and nothing heard twice).
expect_start() {
  python3 - "$source_dir/bench" "$2" "$dir/$1.txt" <<'PY' || fail "$1: the start is not the text's: $(head -c 60 "$dir/$1.txt" | tr '\n' ' ')"
import sys
sys.path.insert(0, sys.argv[1])
import cer_vs_snr
got = cer_vs_snr.normalise(open(sys.argv[3], encoding="latin-1").read())
sys.exit(0 if got.startswith(cer_vs_snr.normalise(sys.argv[2])[:8]) else 1)
PY
  echo "$1: begins with the text"
}

text="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS"
cw_text="CQ CQ DE TALVO THE QUICK BROWN FOX 0123456789"

# gen_run NAME "TALVO-GEN ARGS" MENU "KEYS" SENT_PREFIX ["TALVO OPTIONS"]
gen_run() {
  local name="$1" gen="$2" menu="$3" keys="$4" prefix="$5" options="${6:-}" sent="$text"
  [ "$menu" = c ] && sent="$cw_text"
  # shellcheck disable=SC2086
  "$build/talvo-gen" $gen --rate 48000 -t "$prefix$sent" -o "$dir/$name.wav" 2>/dev/null || fail "$name: talvo-gen"
  local seconds
  seconds="$(python3 -c "import wave; w = wave.open('$dir/$name.wav'); print(w.getnframes() / w.getframerate() + 1)")"
  run "$name" "--input $dir/$name.wav $options" "$menu" "$keys" "$seconds"
}

centre 1200
# name, generator, menu command, receive screen keys, CER bound
# The start/stop cases lie a dB above the threshold of the keyer's regenerator; without it all
# but rtty50_450 lose two characters or more.
gen_run rtty45_1 "rtty --baud 45.45 --snr -6 --seed 1" r "F2 F2 F5" ""
expect rtty45_1 "$text" 0.02
gen_run rtty45_2 "rtty --baud 45.45 --snr -6 --seed 2" r "F2 F2 F5" ""
expect rtty45_2 "$text" 0.02
# The header line of a weak bulletin (at the whole text's threshold): the first characters go
# by while the spectrum shows only the steady mark before them, and must come through.
gen_run header_rtty45 "rtty --baud 45.45 --snr -8 --seed 2" r "F2 F2 F5" "ZCZC WA42 "
expect_start header_rtty45 "ZCZC WA42 $text"
gen_run rtty50_450 "rtty --baud 50 --shift 450 --snr -6 --seed 2" r "F2 F2 F2 F5" ""
expect rtty50_450 "$text" 0.02
gen_run rtty75 "rtty --baud 75 --snr -4 --seed 1" r "F5" ""
expect rtty75 "$text" 0.02
gen_run ascii110 "ascii --baud 110 --snr -3 --seed 1" r "F3 F3" ""
expect ascii110 "$text" 0.02
gen_run ascii300 "ascii --baud 300 --snr 3 --seed 2" r "F3 F3 F2 F2" ""
expect ascii300 "$text" 0.02
# At the threshold, where noise hides a start bit in the middle of the text and the start the
# characters before it point to must frame it (without that: 9 %).
gen_run ascii300_1db "ascii --baud 300 --snr 1 --seed 4" r "F3 F3 F2 F2" ""
expect ascii300_1db "$text" 0.02
# One stop bit, back to back (as minimodem sends): a start found a little early in noise must
# not cut the stop bit before it short, which the receiver, sampling late in it at 300 Bd, would
# take for a framing error (without that: 10 %).
gen_run ascii300_1stop "ascii --baud 300 --stop-bits 1 --snr 3 --seed 2" r "F3 F3 F2 F2" ""
expect ascii300_1stop "$text" 0.02
# ASCII 150 back to back from the first sample: the tones learned from it lie about 145 Hz apart
# rather than 170, below the baud rate; decided by the phase over three bits as if they
# overlapped, on tones 20 Hz off, whole characters went wrong (before: 16 %).
gen_run ascii150_1stop "ascii --baud 150 --stop-bits 1 --skip 1.0 --snr 0 --seed 2" r "F3 F3 F2" ""
expect ascii150_1stop "$text" 0.02
gen_run sitor "amtor --snr -3 --seed 1" r "F3" ""
expect sitor "$text" 0.02
for wpm in 12 20 30; do
  gen_run "cw$wpm" "cw --wpm $wpm --snr 0 --seed 1" c "" "VVV VVV "
  expect "cw$wpm" "$cw_text" 0.02
done
# Selective Rayleigh fading at 1 Hz Doppler spread, +20 dB: a fade lasts about a character.
# The squelch opens far below the peak of a strong signal and the marks of a fade come through;
# before, every mark more than 5 dB below the peak was lost, the first V's dash with them, and
# the speed measured on the dots read the whole text as dashes (55-75 %). A character or two
# still goes in a deep fade, and which one moves with where the receiver's ticks fall (the
# mean over eight seeds is 1 to 10 %): at most three.
for case in "12 1" "20 2" "30 1"; do
  read -r wpm seed <<< "$case"
  gen_run "cw${wpm}_fade" "cw --wpm $wpm --fade 1 --snr 20 --seed $seed" c "" "VVV VVV "
  expect "cw${wpm}_fade" "$cw_text" 0.08
done
# Below 0 dB, near the thresholds: swells of the noise in a character gap and dips inside a
# mark, far shorter than a dot, are taken away by the keying's regenerator (before: 8 % and
# 3 %).
for case in "12 -3 1" "20 -3 8"; do
  read -r wpm snr seed <<< "$case"
  gen_run "cw${wpm}_weak" "cw --wpm $wpm --snr $snr --seed $seed" c "" "VVV VVV "
  expect "cw${wpm}_weak" "$cw_text" 0.02
done
# The text 0.1 s in, while the tones are still being learned: the keyer starts on the audio from
# the first sample, and no character may be lost.
for baud in 45.45 75; do
  gen_run "handover_$baud" "rtty --baud $baud --snr 20 --seed 1 --skip 0.9" r "$([ $baud = 75 ] || echo F2 F2) F5" ""
  expect "handover_$baud" "$text" 0
  expect_start "handover_$baud" "$text"
done
# The text from the very first sample, while the receive screen is still being set up: the
# receiver may have heard the start of it through the menu's band before the delay of the keyer
# begins, and must fall into step with it without hearing any of it twice.
gen_run first_ascii110 "ascii --baud 110 --snr 20 --seed 1 --skip 1.0" r "F3 F3" ""
expect first_ascii110 "$text" 0.02
gen_run first_rtty45 "rtty --baud 45.45 --snr 20 --seed 1 --skip 1.0" r "F2 F2 F5" ""
expect first_rtty45 "$text" 0.02
expect_start first_rtty45 "$text"
# ASCII 110 with no lead-in in noise, as minimodem sends it: the first characters through the
# keyer, whose tones are known within its delay.
gen_run first_ascii110_noisy "ascii --baud 110 --snr -2 --seed 2 --skip 1.0" r "F3 F3" ""
expect first_ascii110_noisy "$text" 0
expect_start first_ascii110_noisy "$text"
# A steady carrier as strong as the signal, 1.5 baud above the upper tone, from the first
# sample on: it does not key, so it is not taken for one of the tones, and the header line (the
# part of a bulletin that matters most) comes through whole. Before the keying test the carrier
# was paired with the mark and nothing was readable even at +10 dB.
# At 450 Hz shift the carrier, 75 Hz above the upper tone, was taken for the steady mark and
# the first characters went by upside down ("UMC WA42").
header="ZCZC WA42"
# carrier_run NAME "TALVO-GEN ARGS" CARRIER_HZ "KEYS": the text after a header line, at an
# amplitude that leaves room for the carrier beside it.
carrier_run() {
  local name="$1" gen="$2" hz="$3" keys="$4"
  # shellcheck disable=SC2086
  "$build/talvo-gen" $gen --rate 48000 --amplitude 0.05 -t "$header
$text" -o "$dir/$name.signal.wav" 2>/dev/null || fail "$name: talvo-gen"
  local seconds
  seconds="$(soxi -D "$dir/$name.signal.wav")"
  sox -n -r 48000 -b 16 "$dir/$name.carrier.wav" synth "$seconds" sine "$hz" vol 0.05 &&
    sox -m -v 1 "$dir/$name.signal.wav" -v 1 "$dir/$name.carrier.wav" "$dir/$name.wav" ||
    fail "$name: sox could not add the carrier"
  run "$name" "--input $dir/$name.wav" r "$keys" "$(awk -v s="$seconds" 'BEGIN { print s + 1 }')"
}
# expect_header NAME: the header line's characters all right (the edits of the best alignment of
# the whole text that fall on them: none).
expect_header() {
  local c
  c="$(python3 - "$source_dir/bench" "$header
$text" "$dir/$1.txt" "$header" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import cer_vs_snr
print("%.4f" % cer_vs_snr.cer_with_header(sys.argv[2], open(sys.argv[3], encoding="latin-1").read(), sys.argv[4])[1])
PY
)"
  at_most "$c" 0 || fail "$1: header line CER $c: $(head -c 60 "$dir/$1.txt" | tr '\n' ' ')"
  echo "$1: header line whole"
}
command -v sox >/dev/null || fail "sox is needed to add the carrier"
for case in "rtty45_carrier|rtty --baud 45.45 --snr -3 --seed 1|1353|F2 F2 F5" \
            "ascii110_carrier|ascii --baud 110 --snr 0 --seed 2|1450|F3 F3" \
            "rtty50_450_carrier|rtty --baud 50 --shift 450 --snr 0 --seed 1|1500|F2 F2 F2 F5"; do
  IFS='|' read -r name gen hz keys <<< "$case"
  carrier_run "$name" "$gen" "$hz" "$keys"
  expect "$name" "$header $text" 0.02
  expect_header "$name"
done
# A slow selective fade on one tone: the upper tone sinks into a notch within the first second
# and stays there, the lower one a little down too, then white noise. Before the keyer weighed
# each tone by its level, the faded tone's noise decided its bits and the tone changes came out
# late: SITOR-B at +10 dB lost its phase and printed nothing, ASCII 150 at +20 dB a quarter of
# its characters (now none and 4 %). (The notch in plain Python: no numpy needed.)
# notch_run NAME "TALVO-GEN ARGS" SNR "KEYS"
notch_run() {
  local name="$1" gen="$2" snr="$3" keys="$4"
  # shellcheck disable=SC2086
  "$build/talvo-gen" $gen --rate 48000 -t "$header
$text" -o "$dir/$name.clean.wav" 2>/dev/null || fail "$name: talvo-gen"
  python3 - "$dir/$name.clean.wav" "$dir/$name.wav" 1285 "$snr" <<'PY' || fail "$name: the notch"
import array, math, random, sys, wave
src, dst, hz, snr = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
w = wave.open(src)
rate = w.getframerate()
x = array.array("h", w.readframes(w.getnframes()))
w.close()
peak = max(abs(v) for v in x[:rate])
sigma = math.sqrt(peak * peak / 2 / 10 ** (snr / 10) * (rate / 2) / 3000)  # SNR in 3000 Hz
# A notch 120 Hz wide on hz (a biquad), mixed in with a weight rising to 0.95 over the first second.
w0 = 2 * math.pi * hz / rate
alpha = math.sin(w0) * math.sinh(math.log(2) / 2 * (120 / hz) * w0 / math.sin(w0))
b0, b1, a1, a2 = 1 / (1 + alpha), -2 * math.cos(w0) / (1 + alpha), -2 * math.cos(w0) / (1 + alpha), (1 - alpha) / (1 + alpha)
gauss = random.Random(1).gauss
y = array.array("h", bytes(2 * len(x)))
x1 = x2 = y1 = y2 = 0.0
for i, v in enumerate(x):
    n = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2
    x2, x1, y2, y1 = x1, v, y1, n
    a = 0.95 * min(1.0, i / rate)
    y[i] = max(-32768, min(32767, int((1 - a) * v + a * n + gauss(0, sigma))))
o = wave.open(dst, "wb")
o.setnchannels(1)
o.setsampwidth(2)
o.setframerate(rate)
o.writeframes(y.tobytes())
o.close()
PY
  run "$name" "--input $dir/$name.wav" r "$keys" "$(soxi -D "$dir/$name.wav" | awk '{ print $1 + 1 }')"
}
notch_run sitor_notch "amtor --shift 170" 10 "F3"
expect sitor_notch "$header $text" 0
notch_run ascii150_notch "ascii --baud 150 --shift 170" 20 "F3 F3 F2"
expect ascii150_notch "$header $text" 0.05
# Every sample rate the input may have gives the same text: 2 s of silence (dithered, as sox
# pads) before the lead-in, or none, and the receive screen opened at the start or in the
# lead-in. The spectrum's frames fall differently against the signal's start at each rate; a
# frame holding the tone's start would have its sidelobes taken for a pair of tones and lose
# the run of RY at some rates and none at others.
rates_text="RYRYRYRYRYRYRYRYRY CQ CQ DE TALVO 0123456789"
for mode in "rtty --baud 75" "ascii --baud 110"; do
  name="${mode%% *}"
  # Key script lines, the quotes of "r" among them.
  # shellcheck disable=SC2089
  keys='"r"'
  # shellcheck disable=SC2089
  [ "$name" = ascii ] && keys='"r" F3 F3'
  # shellcheck disable=SC2086
  "$build/talvo-gen" $mode --snr 20 --seed 1 --rate 48000 -t "$rates_text" -o "$dir/rates.wav" 2>/dev/null ||
    fail "rates $name: talvo-gen"
  sox -R "$dir/rates.wav" "$dir/rates_silence.wav" pad 2 0 || fail "rates $name: sox"
  for rate in 8000 11025 48000 192000 1000000; do
    # input, when the screen opens
    for start in "rates 0.5" "rates_silence 0" "rates_silence 2.5"; do
      read -r input at <<< "$start"
      trial="rates_${name}_${rate}_${input}_$at"
      sox -R "$dir/$input.wav" -r "$rate" "$dir/$trial.wav" || fail "$trial: sox"
      # shellcheck disable=SC2086,SC2090
      printf '%s\n' "wait $at" $keys "wait 9" "dump $dir/$trial.screen" F10 '"q"' > "$dir/$trial.keys"
      run_talvo --input "$dir/$trial.wav" --dir "$dir" --keys "$dir/$trial.keys" --screen /dev/null ||
        fail "$trial: talvo ended with status $?"
      sed -n '2,24p' "$dir/$trial.screen" > "$dir/$trial.txt"
      rm "$dir/$trial.wav"
      expect "$trial" "$rates_text" 0
    done
  done
done

# The FSK tuning scope (Alt-F1) opened for a second in the middle of a reception: the wide band
# goes to the scope, and when the keyer comes back no character may be lost.
"$build/talvo-gen" rtty --baud 45.45 --snr 20 --seed 1 --rate 48000 -t "$text" -o "$dir/scope.wav" 2>/dev/null ||
  fail "scope: talvo-gen"
for at in 3 5 9; do
  printf '%s\n' '"r"' F2 F2 F5 F7 "wait $at" ALT-F1 "wait 1" ESC "wait 20" F10 '"s"' '"OUT.TXT"' ENTER "wait 0.5" \
    '"q"' '"y"' > "$dir/scope_$at.keys"
  run_talvo --input "$dir/scope.wav" --dir "$dir" --keys "$dir/scope_$at.keys" \
    --screen /dev/null || fail "scope_$at: talvo ended with status $?"
  mv "$dir/OUT.TXT" "$dir/scope_$at.txt" 2>/dev/null || : > "$dir/scope_$at.txt"
  expect "scope_$at" "$text" 0
done
# 30 Hz off the centre, and 1 % off the baud rate as well.
for baud in 45.45 45.00 45.90; do
  gen_run "rtty45_off_$baud" "rtty --baud $baud --snr 6 --seed 3 --offset 30" r "F2 F2 F5" ""
  expect "rtty45_off_$baud" "$text" 0.02
done

# At the default centre (1200 Hz) and polarity: a signal 250 Hz off the centre or inverted
# decodes as well as a centred upright one (a dB above the threshold, as above).
gen_run rtty45_above "rtty --baud 45.45 --snr -6 --seed 2 --centre 1450" r "F2 F2 F5" ""
expect rtty45_above "$text" 0.02
gen_run rtty45_inverted "rtty --baud 45.45 --snr -6 --seed 2 --invert" r "F2 F2 F5" ""
expect rtty45_inverted "$text" 0.02
gen_run ascii110_below_inverted "ascii --baud 110 --snr -3 --seed 1 --centre 950 --invert" r "F3 F3" ""
expect ascii110_below_inverted "$text" 0.02
gen_run sitor_below_inverted "amtor --snr -3 --seed 1 --centre 950 --invert" r "F3" ""
expect sitor_below_inverted "$text" 0.02
# A dB above its threshold, 250 Hz above: the lone tone's guess (tones about the station's
# centre) is wrong there, and the first characters go out only once the space tone is found
# (before: the text began "E QUICK").
gen_run rtty45_above_weak "rtty --baud 45.45 --snr -7 --seed 5 --centre 1450" r "F2 F2 F5" ""
expect_start rtty45_above_weak "$text"
expect rtty45_above_weak "$text" 0.02
# ASCII 300 at 170 Hz, whose tones make one hump in the spectrum, 170 Hz off the centre and
# about a dB above its threshold there (before: nothing decoded, the idle mark was taken for
# the pair).
gen_run ascii300_above "ascii --baud 300 --snr 4 --seed 1 --centre 1370" r "F3 F3 F2 F2" ""
expect ascii300_above "$text" 0.02
gen_run ascii300_below_inverted "ascii --baud 300 --snr 4 --seed 2 --centre 1030 --invert" r "F3 F3 F2 F2" ""
expect ascii300_below_inverted "$text" 0.02
# 60 Hz off: keyed where the hump is once it has been seen for a second (before: at the
# station's centre, and nothing decoded, CER 0.86); that first second, 15 characters, is lost.
gen_run ascii300_near "ascii --baud 300 --snr 4 --seed 3 --centre 1260" r "F3 F3 F2 F2" ""
expect ascii300_near "$text" 0.12
# A text from the first sample, inverted, with no steady mark before it to hint: the polarity
# comes from the framing, after about ten characters, of which the last few are framed again.
gen_run rtty45_inverted_first "rtty --baud 45.45 --snr 10 --seed 1 --invert --skip 1.0" r "F2 F2 F5" ""
expect rtty45_inverted_first "$text" 0.2
# F1 turns the tones over on top of what the front end delivers: with the polarity forced
# normal it is what decodes an inverted signal, and on top of automatic polarity it spoils it.
gen_run forced_normal_f1 "rtty --baud 45.45 --snr 10 --seed 1 --invert" r "F2 F2 F5 F1" "" "--polarity normal"
expect forced_normal_f1 "$text" 0
gen_run auto_f1 "rtty --baud 45.45 --snr 10 --seed 1 --invert" r "F2 F2 F5 F1" ""
c="$(cer "$text" "$dir/auto_f1.txt")"
at_most 0.5 "$c" || fail "auto_f1: F1 did not turn the tones over (CER $c)"
# Without AFC a signal 250 Hz off goes to the receiver where it is and does not decode.
gen_run no_afc "rtty --baud 45.45 --snr 10 --seed 1 --centre 1450" r "F2 F2 F5" "" "--afc off"
c="$(cer "$text" "$dir/no_afc.txt")"
at_most 0.5 "$c" || fail "no_afc: decoded off the centre (CER $c)"
# CW 600 Hz below the centre.
gen_run cw_600 "cw --wpm 20 --snr 0 --seed 1 --tone 600" c "" "VVV VVV "
expect cw_600 "$cw_text" 0.02

# wav FILE RATE SECONDS CODE: a WAV file of RATE Hz whose samples CODE (Python) appends to `x`
# (`random`, `math`, `wave` and `array` imported, `n` samples wanted).
wav() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import array, math, random, sys, wave
path, rate, seconds, code = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
n, x = int(rate * seconds), []
exec(code)
with wave.open(path, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(array.array("h", (max(-32768, min(32767, int(v * 32767))) for v in x[:n])).tobytes())
PY
}

# Two stations, 1000 and 1700 Hz, the farther one twice as strong: the one nearest the centre
# is taken, and the other with the centre moved to 1500 Hz.
near="FIRST STATION NEAR THE CENTRE SENDS THIS TEXT 12345"
far="SECOND STATION FARTHER OFF SENDS OTHER WORDS 67890"
"$build/talvo-gen" rtty --baud 45.45 --centre 1000 --amplitude 0.2 --rate 8000 -t "$near" -o "$dir/near.wav" 2>/dev/null
"$build/talvo-gen" rtty --baud 45.45 --centre 1700 --amplitude 0.4 --rate 8000 -t "$far" -o "$dir/far.wav" 2>/dev/null
wav "$dir/two.wav" 8000 13 "
a, b = (wave.open(p) for p in ('$dir/near.wav', '$dir/far.wav'))
ra, rb = (array.array('h', w.readframes(w.getnframes())) for w in (a, b))
x = [((ra[i] if i < len(ra) else 0) + (rb[i] if i < len(rb) else 0)) / 32768 for i in range(max(len(ra), len(rb)))]"
run two_near "--input $dir/two.wav" r "F2 F2 F5" 14
expect two_near "$near" 0.1
centre 1500
run two_far "--input $dir/two.wav" r "F2 F2 F5" 14
expect two_far "$far" 0.1
centre 1200

# Retuned from one station to another on the same centre with another shift (170, then 450 Hz),
# a second of noise between them: the second one's text whole from its first characters.
first="FIRST STATION AT 170 HZ SHIFT SENDS THIS TEXT 12345"
second="SECOND STATION AT 450 HZ SHIFT SENDS OTHER WORDS 67890"
"$build/talvo-gen" rtty --baud 45.45 --snr 10 --seed 1 --rate 8000 -t "$first" -o "$dir/first.wav" 2>/dev/null
# The second begins with RY and a space, as stations do: the noise before it may leave the
# receiver in figures, and the space (unshift on space) brings it back to letters.
"$build/talvo-gen" rtty --baud 45.45 --shift 450 --snr 10 --seed 2 --rate 8000 -t "RYRY $second" -o "$dir/second.wav" 2>/dev/null
wav "$dir/retuned.wav" 8000 30 "
random.seed(1)
a, b = (wave.open(p) for p in ('$dir/first.wav', '$dir/second.wav'))
ra, rb = (array.array('h', w.readframes(w.getnframes())) for w in (a, b))
x = [v / 32768 for v in ra] + [random.gauss(0, 0.05) for _ in range(8000)] + [v / 32768 for v in rb]"
run retuned "--input $dir/retuned.wav" r "F2 F2 F5" 30
expect retuned "$first" 0.02
expect retuned "$second" 0.02

# Baudot 45.45 Bd whose centre drifts by 1 Hz a second from 1140 to 1200 Hz, at 0 dB.
drift_text="$(python3 -c "print('THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ' * 7)")"
wav "$dir/drift.wav" 8000 60 "
codes = dict(zip('E_A SIU_DRJNFCKTZLWHYPQOBG_MXV', range(1, 31)))
bits = [1] * 45
for ch in '$drift_text':
    bits += [0] + [(codes[ch] >> k) & 1 for k in range(5)] + [1, 1]
g, phase, sigma = random.Random(3).gauss, 0.0, math.sqrt(0.4 * 0.4 / 2 * 4000 / 3000)
for i in range(n):
    t = i / 8000
    mark = bits[min(len(bits) - 1, int(t * 45.45))]
    phase += 2 * math.pi * (1140 + t + (-85 if mark else 85)) / 8000
    x.append(0.4 * math.sin(phase) + g(0, sigma))"
run drift "--input $dir/drift.wav" r "F2 F2 F5" 61
expect drift "$drift_text" 0.02

# Noise alone, a minute of it: at most 5 characters in each FSK mode (mark hold).
wav "$dir/noise.wav" 8000 60 "g = random.Random(5).gauss; x = [g(0, 0.1) for _ in range(n)]"
for mode in "baudot45:F2 F2" "ascii110:F3 F3" "ascii300:F3 F3 F2 F2" "amtor:F3"; do
  run "noise_${mode%%:*}" "--input $dir/noise.wav" r "${mode#*:}" 60
  chars="$(tr -d '[:space:]' < "$dir/noise_${mode%%:*}.txt" | wc -c)"
  [ "$chars" -le 5 ] || fail "noise_${mode%%:*}: $chars characters from noise: $(head -c 60 "$dir/noise_${mode%%:*}.txt")"
  echo "noise_${mode%%:*}: $chars characters"
done
# The CW screen too: the squelch opens well above the noise's mean, not on its swells (before:
# about 90 characters a minute, E and T). With no marks the opening speed measurement is still
# on at the end, and the first F10 ends it.
printf '%s\n' '"c"' "wait 58" "dump $dir/noise_cw.screen" F10 F10 '"q"' > "$dir/noise_cw.keys"
run_talvo --input "$dir/noise.wav" --dir "$dir" --keys "$dir/noise_cw.keys" --screen /dev/null ||
  fail "noise_cw: talvo ended with status $?"
chars="$(sed -n '2,24p' "$dir/noise_cw.screen" | tr -d '[:space:]' | wc -c)"
[ "$chars" -le 5 ] || fail "noise_cw: $chars characters from noise: $(sed -n 2p "$dir/noise_cw.screen")"
echo "noise_cw: $chars characters"

if [ -d "$recordings" ]; then
  # At the default settings (centre 1200 Hz, polarity found by the front end), only the mode
  # chosen. DWD: 50 Bd, 450 Hz at 2000 Hz.
  run dwd "--input - --rate 8000" r "F2 F2 F2" 44 < "$recordings/rtty_dwd_50bd_450_8000.s16"
  # The reference lost a line end and has a stray ")" in its place.
  expect dwd "$(sed 's/DDK9)FREQ/DDK9 FREQ/' "$recordings/rtty_dwd_50bd_450_8000.ref.txt")" 0.01
  # NAVTEX, SITOR-B at 1000 Hz with mark on the upper tone: the 17 s test transmission.
  run navtex "--input - --rate 11025" r "F3" 18 < "$recordings/navtex_example_11025.s16"
  expect navtex "$(cat "$recordings/navtex_example_11025.ref.txt")" 0.02
  # The off-air weather bulletin (118 s).
  run mondolfo "--input - --rate 11025" r "F3" 119 < "$recordings/navtex_mondolfo_518k_11025.s16"
  expect mondolfo "$(cat "$recordings/navtex_mondolfo_518k_11025.ref.txt")" 0.02
  # AG1LE: CW at 600 Hz, from the first word (the reference lost its Q), though the files begin
  # with a mark at their first sample and the screen opens after the menu began to read them.
  # The first marks are heard again once the tone is found: the text ends a second late.
  ag1le="QUICK BROWN FOX JUMPED OVER THE LAZY FOX 0123456789 ?."
  for snr in 20 10 6; do
    run "ag1le$snr" "--input $recordings/cw_ag1le_test${snr}db_4000.wav" c "" 22
    expect "ag1le$snr" "$ag1le" 0.02
  done
  expect_start ag1le20 "$ag1le"
else
  skip "recordings not found in $recordings (the generated signals: ok)"
fi

#!/usr/bin/env bash
# The receiver front end, end to end: fixed-seed talvo-gen signals at 48 kHz a few dB above the
# threshold each mode had when this was written, decoded by the whole program in fast pace,
# each with a bound on its character error rate. Without the band-pass none of them decodes
# (the limiter would see 24 kHz of noise). Also the real DWD RTTY, NAVTEX and AG1LE CW
# recordings.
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

# gen_run NAME "TALVO-GEN ARGS" MENU "KEYS" SENT_PREFIX
gen_run() {
  local name="$1" gen="$2" menu="$3" keys="$4" prefix="$5" sent="$text"
  [ "$menu" = c ] && sent="$cw_text"
  # shellcheck disable=SC2086
  "$build/talvo-gen" $gen --rate 48000 -t "$prefix$sent" -o "$dir/$name.wav" 2>/dev/null || fail "$name: talvo-gen"
  local seconds
  seconds="$(python3 -c "import wave; w = wave.open('$dir/$name.wav'); print(w.getnframes() / w.getframerate() + 1)")"
  run "$name" "--input $dir/$name.wav" "$menu" "$keys" "$seconds"
}

centre 1200
# name, generator, menu command, receive screen keys, CER bound
# The start/stop cases lie a dB above the threshold of the keyer's regenerator; without it all
# but rtty50_450 lose two characters or more.
gen_run rtty45_1 "rtty --baud 45.45 --snr -6 --seed 1" r "F2 F2 F5" ""
expect rtty45_1 "$text" 0.02
gen_run rtty45_2 "rtty --baud 45.45 --snr -6 --seed 2" r "F2 F2 F5" ""
expect rtty45_2 "$text" 0.02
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
gen_run sitor "amtor --snr -3 --seed 1" r "F3" ""
expect sitor "$text" 0.02
for wpm in 12 20 30; do
  gen_run "cw$wpm" "cw --wpm $wpm --snr 0 --seed 1" c "" "VVV VVV "
  expect "cw$wpm" "$cw_text" 0.02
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
            "ascii110_carrier|ascii --baud 110 --snr 0 --seed 2|1450|F3 F3"; do
  IFS='|' read -r name gen hz keys <<< "$case"
  carrier_run "$name" "$gen" "$hz" "$keys"
  expect "$name" "$header $text" 0.02
  expect_header "$name"
done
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

if [ -d "$recordings" ]; then
  centre 2000
  run dwd "--input - --rate 8000" r "F2 F2 F2" 44 < "$recordings/rtty_dwd_50bd_450_8000.s16"
  # The reference lost a line end and has a stray ")" in its place.
  expect dwd "$(sed 's/DDK9)FREQ/DDK9 FREQ/' "$recordings/rtty_dwd_50bd_450_8000.ref.txt")" 0.02
  # NAVTEX, SITOR-B with mark on the upper tone (F1): the 17 s test transmission.
  centre 1000
  run navtex "--input - --rate 11025" r "F3 F1" 18 < "$recordings/navtex_example_11025.s16"
  expect navtex "$(cat "$recordings/navtex_example_11025.ref.txt")" 0.02
  # The off-air weather bulletin (118 s).
  run mondolfo "--input - --rate 11025" r "F3 F1" 119 < "$recordings/navtex_mondolfo_518k_11025.s16"
  expect mondolfo "$(cat "$recordings/navtex_mondolfo_518k_11025.ref.txt")" 0.02
  centre 600
  # The opening speed measurement takes the first marks: the text is scored from BROWN on.
  ag1le="BROWN FOX JUMPED OVER THE LAZY FOX 0123456789 ?."
  run ag1le20 "--input $recordings/cw_ag1le_test20db_4000.wav" c "" 20
  for snr in 20 10 6; do
    run "ag1le$snr" "--input $recordings/cw_ag1le_test${snr}db_4000.wav" c "" 20
    expect "ag1le$snr" "$ag1le" 0.02
  done
else
  skip "recordings not found in $recordings (the generated signals: ok)"
fi

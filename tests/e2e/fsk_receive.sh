#!/usr/bin/env bash
# FSK reception end to end: talvo-gen signals through the real program, headless and fast-paced,
# with menu command R, the receive screen's keys and a screen dump. Baudot at +20 and +10 dB,
# 45.45 baud reached with F2, inverted tones (and F1 on top), ASCII 110 baud reached with F3 (+20 and
# +12 dB).
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

line1="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
line2="RYRYRYRY CQ CQ DE TALVO"
printf '%s\n%s\n' "$line1" "$line2" > "$dir/sent.txt"

# receive NAME "TALVO-GEN ARGS" KEY... : writes the signal, opens the FSK receive screen,
# gives the keys, dumps the screen to NAME.txt and leaves with F10 and Q (Y if asked).
receive() {
  local name="$1" gen="$2"
  shift 2
  # shellcheck disable=SC2086
  "$build/talvo-gen" $gen -f "$dir/sent.txt" -o "$dir/$name.wav" 2>/dev/null ||
    fail "$name: talvo-gen $gen"
  printf '%s\n' '"r"' "$@" "dump $dir/$name.txt" F10 '"q"' '"y"' > "$dir/$name.keys"
  run_talvo --input "$dir/$name.wav" --dir "$dir" \
    --keys "$dir/$name.keys" --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
  [ -s "$dir/$name.txt" ] || fail "$name: no screen dump"
}
# The text area (rows 2 to 24) of a dump, trailing blanks cut.
text_area() { sed -n '2,24p' "$dir/$1.txt" | sed 's/ *$//'; }
status_line() { sed -n '25p' "$dir/$1.txt"; }
# expect_cer NAME LIMIT: the text area's character error rate against the sent lines.
expect_cer() {
  local c
  c="$(cer "$(cat "$dir/sent.txt")" <(text_area "$1"))"
  at_most "$c" "$2" || fail "$1: CER $c above $2: $(text_area "$1")"
}
# Each sent line ends a row; a row may begin with a stray character picked up before the signal.
expect_lines() {
  local name="$1"
  text_area "$name" | grep -q "$line1\$" || fail "$name: '$line1' not received: $(text_area "$name")"
  text_area "$name" | grep -qxF "$line2" || fail "$name: '$line2' not received: $(text_area "$name")"
}

receive rtty20 "rtty --baud 75 --snr 20" "wait 0.3" F7 "wait 11"
expect_lines rtty20
status_line rtty20 | grep -q "Baudot" || fail "rtty20: mode label missing"
status_line rtty20 | grep -q "7Cap on 8" || fail "rtty20: capture label: $(status_line rtty20)"

# The capture buffer holds exactly what was shown, line ends as CR LF; saved with S.
printf '%s
' '"r"' "wait 0.3" F7 "wait 11" F10 '"s"' '"RTTY.TXT"' ENTER "wait 1" '"q"' \
  > "$dir/save.keys"
run_talvo --input "$dir/rtty20.wav" --dir "$dir" \
  --keys "$dir/save.keys" --screen /dev/null || fail "save run ended with status $?"
printf '%s\r\n%s\r\n' "$line1" "$line2" > "$dir/expected.txt"
cmp -s "$dir/RTTY.TXT" "$dir/expected.txt" ||
  fail "captured text differs: $(od -c "$dir/RTTY.TXT" | head -8)"

# F2 from 75 baud: 100, then 45 (45.45 baud).
receive rtty45 "rtty --baud 45.45 --snr 20" "wait 0.2" F2 F2 "wait 17"
expect_lines rtty45
status_line rtty45 | grep -q "^1[^2]*2  45   3" || fail "rtty45: F2 label: $(status_line rtty45)"

# The front end turns an inverted signal over by itself; F1 turns it over again on top.
receive inverted "rtty --baud 75 --invert --snr 20" "wait 11"
expect_lines inverted
receive inverted_f1 "rtty --baud 75 --invert --snr 20" "wait 0.2" F1 "wait 11"
text_area inverted_f1 | grep -qF "QUICK" && fail "F1 did not turn the tones over"

# F3 twice: Baudot -> AMTOR -> ASCII at 110 baud, 8 data bits.
receive ascii110 "ascii --baud 110 --snr 20" "wait 0.2" F3 F3 "wait 11"
expect_lines ascii110
# Opened on the idle mark, the ASCII handler reads no character of its own: the text is first.
text_area ascii110 | head -1 | grep -qxF "$line1" ||
  fail "ascii110: something before the text: $(text_area ascii110 | head -1)"
status_line ascii110 | grep -q "2 110   3ASCII" || fail "ascii110: labels: $(status_line ascii110)"

# +10 dB: Baudot comes through with at most a few errors. ASCII (8 data bits, characters back
# to back) can slip its framing for a while at +10 dB; from +12 dB on it is clean.
for seed in 1 2 3; do
  receive "rtty10_$seed" "rtty --baud 75 --snr 10 --seed $seed" "wait 11"
  expect_cer "rtty10_$seed" 0.05
  receive "ascii12_$seed" "ascii --baud 110 --snr 12 --seed $seed" "wait 0.2" F3 F3 "wait 11"
  expect_cer "ascii12_$seed" 0.05
done
echo "fsk_receive: ok"

#!/usr/bin/env bash
# The signal analysis end to end (menu A) on talvo-gen signals at +10 dB: the mode and speed it
# picks, the centre and shift it shows, and an FSK receive screen opened afterwards that decodes
# the text with the parameters the analysis left behind.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
export LC_ALL=C.UTF-8  # the screen dumps are UTF-8; ${var:i:n} counts characters
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

text="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
text="$text $text $text $text"
# AMTOR FEC tells DX from RX positions by comparing codes five positions apart: a receive screen
# opened mid-text can take the wrong phase where the text repeats a character five positions on
# ("BROWN FOX", "THE LAZY"), and on a clean signal nothing corrects it. This text has no such
# repeats.
amtor_text="SPHINX OF BLACK QUARTZ JUDGE MY VOW 0123456789"
amtor_text="$amtor_text $amtor_text $amtor_text $amtor_text $amtor_text"

# analyse NAME "TALVO-GEN ARGS" [TEXT]: the analysis starts 2 s in, after the generator's idle lead-in,
# its screen is dumped to NAME.txt; then R opens the receive screen, dumped to NAME.rx.txt.
analyse() {
  local name="$1" gen="$2" sent="${3:-$text}"
  # shellcheck disable=SC2086
  "$build/talvo-gen" $gen --snr 10 --seed 1 -t "$sent" -o "$dir/$name.wav" 2>/dev/null ||
    fail "$name: talvo-gen $gen"
  printf '%s\n' "wait 2" '"a"' "wait 10" "dump $dir/$name.txt" '"x"' '"r"' "wait 12" \
    "dump $dir/$name.rx.txt" F10 '"q"' '"y"' > "$dir/$name.keys"
  run_talvo --input "$dir/$name.wav" --dir "$dir" \
    --keys "$dir/$name.keys" --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
  [ -s "$dir/$name.txt" ] || fail "$name: no screen dump"
}
# number NAME ROW LABEL: the number after LABEL on a row of the analysis screen.
number() { sed -n "$2p" "$dir/$1.txt" | sed -n "s/.*$3 *\([0-9.-]*\).*/\1/p"; }
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

# lead_in NAME: how many characters the receive screen shows before the first eight in a row
# that the sent text has (the screen opens in the middle of the text).
lead_in() {
  local screen sent="$text $text" i
  screen="$(sed -n '2,23p' "$dir/$1.rx.txt" | tr -d '\n' | sed 's/^ *//')"
  for ((i = 0; i < 40; i++)); do
    [[ "$sent" == *"${screen:i:8}"* ]] && { echo "$i"; return; }
  done
  echo 40
}

# check NAME MODE LOW HIGH CENTRE_TOLERANCE SHIFT_TOLERANCE [PHRASE]
check() {
  local name="$1" mode="$2" low="$3" high="$4" ctol="$5" stol="$6" phrase="${7:-QUICK BROWN}"
  local row4 speed centre shift
  row4="$(sed -n 4p "$dir/$name.txt")"
  echo "$row4" | grep -q "mode: $mode = " || fail "$name: $row4"
  speed="$(echo "$row4" | sed 's/.* = *//; s/ *$//')"
  awk -v s="$speed" -v l="$low" -v h="$high" 'BEGIN { exit !(s > l && s <= h) }' ||
    fail "$name: speed $speed outside ($low, $high]"
  centre="$(number "$name" 1 "centre, Hz:")"
  shift="$(number "$name" 2 "shift, Hz:")"
  within "$centre" 1200 "$ctol" || fail "$name: centre $centre Hz, sent 1200"
  within "$shift" 170 "$stol" || fail "$name: shift $shift Hz, sent 170"
  grep -q "$phrase" "$dir/$name.rx.txt" ||
    fail "$name: the receive screen after the analysis decodes nothing: $(cat "$dir/$name.rx.txt")"
  echo "$name: $mode $speed baud, centre $centre Hz, shift $shift Hz"
}

analyse rtty "rtty --baud 45.45"
analyse amtor "amtor" "$amtor_text"
analyse ascii "ascii --baud 110"
# The speeds the candidates 45, 100 and 110 cover (nearest wins, ties to the slower).
check rtty Baudot 40 47.5 10 10
# AMTOR sends four marks in every seven bits, so the mean half-period leans to the mark tone.
check amtor "AMTOR FEC" 87.5 105 20 10 "BLACK QUARTZ"
# At 110 baud the handler's filter rounds off part of each tone change: less shift is seen.
check ascii ASCII 105 130 10 15
# Opened straight after the analysis, the receive screen is in step with the text within a
# character or two.
for name in rtty ascii; do
  [ "$(lead_in "$name")" -le 3 ] || fail "$name: the receive screen starts with junk: $(sed -n 2,3p "$dir/$name.rx.txt")"
done
grep -q " 100 .*AMTOR" "$dir/amtor.rx.txt" || fail "amtor: status line $(tail -1 "$dir/amtor.rx.txt")"
grep -q " 110 .*ASCII" "$dir/ascii.rx.txt" || fail "ascii: status line $(tail -1 "$dir/ascii.rx.txt")"
grep -q "  45 .*Baudot" "$dir/rtty.rx.txt" || fail "rtty: status line $(tail -1 "$dir/rtty.rx.txt")"
echo "PASS"

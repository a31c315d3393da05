#!/usr/bin/env bash
# AMTOR/SITOR-B FEC reception end to end: talvo-gen broadcasts (phasing, a NAVTEX-style message
# with figures, CR LF line ends, idle) through the real program, headless and fast-paced; F3
# reaches AMTOR from Baudot. Clean, with corrupted RX copies, with both copies of one character
# corrupted, starting mid-character and with the transmitter's clock 0.5 % off.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

lines=("ZCZC EA31" "NAVTEX TEST MESSAGE 123 DE TALVO" "WIND NW 5-6, SEA 2.5 M" "NNNN")
printf '%s\n' "${lines[@]}" > "$dir/sent.txt"

# receive NAME "TALVO-GEN ARGS": F3 to AMTOR, capture on, wait, dump, leave.
receive() {
  local name="$1" gen="$2"
  # shellcheck disable=SC2086
  "$build/talvo-gen" amtor $gen -f "$dir/sent.txt" -o "$dir/$name.wav" 2>/dev/null ||
    fail "$name: talvo-gen amtor $gen"
  printf '%s\n' '"r"' "wait 0.2" F3 "wait 22" "dump $dir/$name.txt" F10 '"q"' > "$dir/$name.keys"
  run_talvo --input "$dir/$name.wav" --dir "$dir" \
    --keys "$dir/$name.keys" --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
}
text_area() { sed -n '2,24p' "$dir/$1.txt" | sed 's/ *$//'; }
# expect NAME LINE...: each line is a whole row of the text area.
expect() {
  local name="$1"
  shift
  for line in "$@"; do
    text_area "$name" | grep -qxF -- "$line" ||
      fail "$name: '$line' not received: $(text_area "$name")"
  done
}

receive clean "--snr 20"
expect clean "${lines[@]}"
sed -n '25p' "$dir/clean.txt" | grep -q "3AMTOR  4" || fail "clean: AMTOR labels missing"

# Time diversity: every fifth RX copy and more lost, the DX copies carry the text.
receive rx20 "--snr 20 --corrupt-rx 20 --seed 3"
expect rx20 "${lines[@]}"
receive rx50 "--snr 20 --corrupt-rx 50 --seed 4"
expect rx50 "${lines[@]}"

# Both copies of character 5 (the E of EA31) and of character 13 (the T of NAVTEX; the line
# end counts as one character of the text) lost.
receive both "--snr 20 --corrupt-both 5 --corrupt-both 13"
expect both "ZCZC _A31" "NAV_EX TEST MESSAGE 123 DE TALVO" "${lines[2]}" "${lines[3]}"

# The signal starts mid-character; the transmitter's clock runs 0.5 % fast.
receive skip "--snr 20 --skip 0.37"
expect skip "${lines[@]}"
receive clock "--snr 20 --baud 100.5"
expect clock "${lines[@]}"
receive noisy "--snr 10 --seed 2"
expect noisy "${lines[@]}"
echo "fsk_amtor: ok"

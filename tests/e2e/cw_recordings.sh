#!/usr/bin/env bash
# CW reception of the shared recordings cw_ag1le_test{20,10,6}db_4000.wav (synthetic CW of about
# 40 wpm on a tone near 600 Hz, sampled at 4000 Hz), headless and fast-paced. The centre goes in
# through TALVO.DAT; the threshold is raised with the CW tuning scope (menu T, Down in steps of
# 100) before the receive screen opens, as an operator would. Prints the character error rate
# of each run against the text after the opening measurement; fails when the 20 and 10 dB runs
# with the raised threshold lose more than a tenth of it.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
need_recordings cw_ag1le_test20db_4000.wav cw_ag1le_test10db_4000.wav cw_ag1le_test6db_4000.wav
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
command -v sox >/dev/null || fail "sox is needed to pad the recordings"

# The default record with CenterFrequencySetting 600 (bytes 2 and 3, little-endian).
printf '00005802000000010000000400979a99eda611' | xxd -r -p > "$dir/TALVO.DAT"

# The recordings start with "QUICK": the measurement takes Q (--.-) and U (..-).
expected="ICK BROWN FOX JUMPED OVER THE LAZY FOX 0123456789 ?."

# receive NAME SNR DOWNS: the recording after 20 s of silence (time for the scope), DOWNS presses
# of Down in the CW tuning scope, then the CW receive screen for the whole recording.
receive() {
  local name="$1" snr="$2" downs="$3"
  sox "$recordings/cw_ag1le_test${snr}db_4000.wav" "$dir/$name.wav" pad 20 0 ||
    fail "$name: sox could not pad the recording"
  {
    echo '"t"'
    # The same time in the scope for every run, so that the receive screen opens before the
    # recording starts.
    for i in $(seq 25); do
      echo "wait 0.3"
      [ "$i" -le "$downs" ] && echo DOWN
    done
    printf 'wait 0.3\nESC\nwait 2\n"c"\nwait 32\n'
    echo "dump $dir/$name.txt"
    printf 'F10\n"q"\n'
  } > "$dir/$name.keys"
  run_talvo --input "$dir/$name.wav" --dir "$dir" \
    --keys "$dir/$name.keys" --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
}
received() { sed -n '2,24p' "$dir/$1.txt" | tr '\n' ' ' | tr -s ' ' | sed 's/^ //; s/ $//'; }

for snr in 20 10 6; do
  for threshold in 2500 5000; do
    name="r${snr}_$threshold"
    receive "$name" "$snr" $(((threshold - 2500) / 100))
    rate="$(cer "$expected" <(received "$name"))"
    echo "cw_recordings: ${snr} dB, ToneThreshold $threshold: CER $rate: $(received "$name")"
    if [ "$threshold" -eq 5000 ] && [ "$snr" -ge 10 ] && ! at_most "$rate" 0.10; then
      fail "$name: character error rate $rate above 0.10"
    fi
  done
done
echo "cw_recordings: ok"

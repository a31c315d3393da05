#!/usr/bin/env bash
# Throughput of the signal path on ten-minute and one-minute 48 kHz files (RTTY 45.45 baud at
# 20 dB SNR): audio seconds per CPU second and peak memory, for
#   edges  input -> limiter -> edges,
#   ring   input -> edges -> UART -> FSK handler -> RxRing with the receive loop's polling,
#          each without ("bare") and with the receiver front end (the band-pass before the
#          limiter, on by default in the program),
#   talvo  the real program, headless in fast pace, FSK receive screen decoding the whole file.
# Usage: bench/signal_throughput.sh BUILD_DIR   (build it with -DCMAKE_BUILD_TYPE=Release)
# Target: at least 500 x real time on one core; peak memory the same for both lengths.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

line='ZCZC 421 WEATHER BULLETIN FOR SHIPPING ISSUED 0600 UTC: WEST 5 TO 6, VEERING NORTHWEST 7.\n'
make_file() {  # seconds, path
  local chars=$(( $1 * 6 )) text=''
  while [ "${#text}" -lt "$chars" ]; do text+="$line"; done
  "$build/talvo-gen" rtty -o "$2" --rate 48000 --snr 20 --text "$text" 2>/dev/null
}
make_file 600 "$dir/ten.wav"
make_file 60 "$dir/one.wav"

for file in ten one; do
  seconds=$(soxi -D "$dir/$file.wav")
  echo "== $file.wav: $seconds s at 48000 Hz"
  for stage in edges ring; do
    "$build/bench/talvo-signal-throughput-bench" "$stage" "$dir/$file.wav" off
    "$build/bench/talvo-signal-throughput-bench" "$stage" "$dir/$file.wav"
  done
  wait=$(awk -v s="$seconds" 'BEGIN { printf "%d", s + 2 }')
  printf '"r"\nF2\nF2\nwait %s\nF10\n"q"\n' "$wait" > "$dir/keys"
  /usr/bin/time -f "%U %S %M" -o "$dir/time" \
    "$build/talvo" --headless --pace fast --input "$dir/$file.wav" --dir "$dir" --keys "$dir/keys"
  read -r user sys peak < "$dir/time"
  awk -v a="$seconds" -v u="$user" -v s="$sys" -v p="$peak" \
    'BEGIN { c = u + s; printf "talvo front end audio %8.1f s  cpu %7.3f s  %7.0f x real time  peak %7d kB\n", a, c, a / c, p }'
done

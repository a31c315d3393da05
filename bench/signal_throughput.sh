#!/usr/bin/env bash
# Throughput of the signal path on ten-minute and one-minute 48 kHz files (RTTY 45.45 baud at
# 20 dB SNR): audio seconds per CPU second and peak memory, for
#   edges  input -> limiter -> edges,
#   ring   input -> edges -> UART -> FSK handler -> RxRing with the receive loop's polling,
#          each without ("bare") and with the receiver front end (the band-pass before the
#          limiter, on by default in the program),
#   talvo  the real program, headless in fast pace, FSK receive screen decoding the whole file,
#          with --front-end off ("bare") and with the default front end.
# Usage: bench/signal_throughput.sh BUILD_DIR [RUNS]   (build it with -DCMAKE_BUILD_TYPE=Release)
# RUNS (default 1): each measurement is repeated and every run printed; on a shared machine the
# fastest run is the one least disturbed.
# Targets: at least 500 x real time from input to RxRing, 2000 x for the whole program, on one
# core; peak memory the same for both lengths.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

# shellcheck source=bench/rtty_file.sh
. "$(dirname "$0")/rtty_file.sh"
make_rtty_file "$build/talvo-gen" 600 "$dir/ten.wav"
make_rtty_file "$build/talvo-gen" 60 "$dir/one.wav"

runs="${2:-1}"
for file in ten one; do
  seconds=$(soxi -D "$dir/$file.wav")
  echo "== $file.wav: $seconds s at 48000 Hz"
  for stage in edges ring; do
    for filter in off on; do
      for _ in $(seq "$runs"); do
        # shellcheck disable=SC2046
        "$build/bench/talvo-signal-throughput-bench" "$stage" "$dir/$file.wav" $([ "$filter" = off ] && echo off)
      done
    done
  done
  wait=$(awk -v s="$seconds" 'BEGIN { printf "%d", s + 2 }')
  printf '"r"\nF2\nF2\nwait %s\nF10\n"q"\n' "$wait" > "$dir/keys"
  for frontEnd in off auto; do
    label=$([ "$frontEnd" = off ] && echo "bare     " || echo "front end")
    for _ in $(seq "$runs"); do
      /usr/bin/time -f "%U %S %M" -o "$dir/time" \
        "$build/talvo" --headless --pace fast --input "$dir/$file.wav" --dir "$dir" \
        --keys "$dir/keys" --front-end "$frontEnd"
      read -r user sys peak < "$dir/time"
      awk -v a="$seconds" -v u="$user" -v s="$sys" -v p="$peak" -v l="$label" \
        'BEGIN { c = u + s; printf "talvo %s audio %8.1f s  cpu %7.3f s  %7.0f x real time  peak %7d kB\n", l, a, c, a / c, p }'
    done
  done
done

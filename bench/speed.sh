#!/usr/bin/env bash
# CPU time of one or more builds side by side with minimodem and with reading the file alone,
# on the same files in the same run (a shared machine's load moves between runs, so builds are
# only compared inside one run of this script).
#   whole    the whole program, headless in fast pace with a key script, FSK receive screen with
#            capture on, decoding a 20-minute talvo-gen RTTY 45.45 Bd file at 48 kHz (20 dB);
#   decode   `talvo decode FILE` (look-ahead, detection and the checks included) on the DWD RTTY
#            recording repeated to ten minutes (8 kHz) and on a ten-minute 48 kHz RTTY file;
#   minimodem `minimodem --rx` told mode, speed and tones, on the same files;
#   read     sox decoding the file to floats and throwing them away.
# Each figure is the task-clock of `perf stat` (CPU seconds) pinned to one core, the best of RUNS.
# Usage: bench/speed.sh [--runs N] [--core C] [--recordings DIR] BUILD_DIR...
# (build them with -DCMAKE_BUILD_TYPE=Release). Targets: talvo decode at most half minimodem's
# CPU; the whole program at most half minimodem's and at most three times the read.
set -euo pipefail
runs=3 core=2 recordings="$(dirname "$0")/../../shared/recordings"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --core) core="$2"; shift 2 ;;
    --recordings) recordings="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--runs N] [--core C] [--recordings DIR] BUILD_DIR..." >&2; exit 2; }
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
# shellcheck source=bench/rtty_file.sh
. "$(dirname "$0")/rtty_file.sh"
make_rtty_file "${builds[0]}/talvo-gen" 600 "$dir/rtty10.wav"
make_rtty_file "${builds[0]}/talvo-gen" 1200 "$dir/rtty20.wav"
sox -t raw -e signed -b 16 -c 1 -r 8000 "$recordings/rtty_dwd_50bd_450_8000.s16" "$dir/dwd.wav"
repeats=$(awk -v s="$(soxi -D "$dir/dwd.wav")" 'BEGIN { printf "%d", 600 / s + 1 }')
copies=()
for _ in $(seq "$repeats"); do copies+=("$dir/dwd.wav"); done
sox "${copies[@]}" "$dir/dwd_long.wav"

# Best task-clock in seconds of RUNS runs of the command, pinned (talvo runs in a work directory
# that holds its TALVO.MSG and TALVO.DAT).
best() {
  local best='' t
  for _ in $(seq "$runs"); do
    t=$(perf stat -x, -e task-clock taskset -c "$core" "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 / 1000 }')
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  printf '%.3f' "$best"
}

# A work directory per build with TALVO.DAT's centre frequency at 1200 Hz, as the user sets it.
for i in "${!builds[@]}"; do
  work="$dir/work$i"
  mkdir -p "$work"
  cp "${builds[$i]}/TALVO.MSG" "$work/"
  printf '"q"\n' > "$work/q.keys"
  "${builds[$i]}/talvo" --headless --pace fast --input none --dir "$work" --keys "$work/q.keys" \
    --screen /dev/null >/dev/null
  python3 -c "import struct,sys; f=open(sys.argv[1],'r+b'); f.seek(2); f.write(struct.pack('<h',1200))" "$work/TALVO.DAT"
  wait=$(awk -v s="$(soxi -D "$dir/rtty20.wav")" 'BEGIN { printf "%d", s + 2 }')
  printf '"r"\nF2\nF2\nF7\nwait %s\nF10\n"q"\n"y"\n' "$wait" > "$work/keys"
done

mm_rtty='-5 --stopbits 1.5 -M 1115 -S 1285 45.45'
mm_dwd='-5 --stopbits 1.5 -M 2225 -S 1775 -i 50'
printf '%-28s %8s %8s %8s\n' "CPU s, best of $runs" rtty20-whole dwd-decode rtty10-decode
for i in "${!builds[@]}"; do
  b="${builds[$i]}" work="$dir/work$i"
  whole=$(cd "$work" && best "$b/talvo" --headless --pace fast --input "$dir/rtty20.wav" --dir "$work" \
    --keys "$work/keys" --screen /dev/null)
  dwd=$(cd "$work" && best "$b/talvo" decode "$dir/dwd_long.wav")
  rtty=$(cd "$work" && best "$b/talvo" decode "$dir/rtty10.wav")
  # The decoded text too: a faster build must decode alike.
  (cd "$work" && "$b/talvo" decode "$dir/dwd_long.wav" && "$b/talvo" decode "$dir/rtty10.wav") > "$dir/text$i" 2>&1
  same=$(cmp -s "$dir/text0" "$dir/text$i" && echo "decodes as the first" || echo "DECODES OTHERWISE")
  printf '%-28s %8s %8s %8s  %s\n' "talvo $(basename "$(dirname "$b")")/$(basename "$b")" "$whole" "$dwd" "$rtty" "$same"
done
# shellcheck disable=SC2086
printf '%-28s %8s %8s %8s\n' "minimodem --rx" "$(best minimodem --rx -q -f "$dir/rtty20.wav" $mm_rtty)" \
  "$(best minimodem --rx -q -f "$dir/dwd_long.wav" $mm_dwd)" "$(best minimodem --rx -q -f "$dir/rtty10.wav" $mm_rtty)"
printf '%-28s %8s %8s %8s\n' "sox read to floats" "$(best sox "$dir/rtty20.wav" -t f32 /dev/null)" \
  "$(best sox "$dir/dwd_long.wav" -t f32 /dev/null)" "$(best sox "$dir/rtty10.wav" -t f32 /dev/null)"

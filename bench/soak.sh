#!/usr/bin/env bash
# Soak run: HOURS (default 10) of generated mixed signals, in fast pace, through the FSK receive
# screen (ASCII 300 baud, capture on), streamed as raw PCM on standard input so that no file
# of that length is needed. Reports the peak resident size after one hour and at the end, how
# much the capture buffer holds at both points, and checks the buffer's full rule: the buffer
# stops at 1072895 bytes (33 blocks of 32512 bytes, less the write position), the status line
# says "Full!", and the saved file holds exactly those bytes.
#   bench/soak.sh BUILD_DIR [HOURS] [WORK_DIR]
set -euo pipefail
build="$(cd "$1" && pwd)"
hours="${2:-10}"
dir="${3:-$(mktemp -d /tmp/talvo-soak-XXXXXX)}"
mkdir -p "$dir"
rate=8000
full=1072895
cp "$build/TALVO.MSG" "$dir/"
rm -f "$dir"/at*.txt "$dir/SOAK.TXT" "$dir/TALVO.DAT" "$dir/stream"

# About fifteen minutes of mixed signals, looped: ASCII at 300 baud (what the screen is set to)
# at three signal-to-noise ratios and with a tuning offset, then short spells of Baudot RTTY,
# SITOR-B, Morse and noise that the screen turns into stray characters. Ten hours of it give
# about 900 kB of text, so the run first loads a text file of 600000 bytes into the buffer (L):
# the buffer then fills about half way through, and the saved file must still begin with the
# loaded text, byte for byte.
line="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 CQ CQ DE TALVO"
text() { for ((i = 0; i < $1; i++)); do echo "$line $i"; done; }
gen() {  # gen NAME LINES ARGS...
  local name="$1" lines="$2"
  shift 2
  text "$lines" > "$dir/$name.txt"
  "$build/talvo-gen" "$@" --rate "$rate" -f "$dir/$name.txt" -o "$dir/$name.wav" >/dev/null
  sox "$dir/$name.wav" -t raw -e signed -b 16 -c 1 -r "$rate" "$dir/$name.raw"
}
if [ ! -s "$dir/loop.raw" ]; then
  ascii=(ascii --baud 300)
  gen a20 200 "${ascii[@]}" --snr 20 --seed 1
  gen a10 60 "${ascii[@]}" --snr 10 --seed 2
  gen a6 40 "${ascii[@]}" --snr 6 --seed 3
  gen aoff 40 "${ascii[@]}" --snr 15 --offset 40 --seed 4
  line="RYRYRYRY CQ DE TALVO"
  gen rtty 2 rtty --baud 45.45 --snr 15 --seed 5
  gen amtor 2 amtor --snr 15 --seed 6
  line="CQ DE TALVO"
  gen cw 1 cw --wpm 25 --snr 15 --seed 7
  sox -n -t raw -e signed -b 16 -c 1 -r "$rate" "$dir/noise.raw" synth 10 whitenoise vol 0.3
  cat "$dir"/{a20,rtty,a10,amtor,a6,cw,aoff,noise}.raw > "$dir/loop.raw"
fi
loop_bytes=$(stat -c %s "$dir/loop.raw")
echo "signal loop: $((loop_bytes / 2 / rate)) s of audio, repeated for $hours h"

seconds=$((hours * 3600))
first=$((seconds < 3600 ? seconds : 3600))
python3 - "$dir/PRELOAD.TXT" <<'PY'
import sys
line = b"PRELOADED TEXT, KEPT BYTE FOR BYTE THROUGH THE WHOLE SOAK RUN: LINE %06d\r\n"
out = bytearray()
n = 0
while len(out) < 600000:
    out += line % n
    n += 1
open(sys.argv[1], "wb").write(bytes(out[:600000 - 2]) + b"\r\n")
PY
cat > "$dir/soak.keys" <<KEYS
"l" "PRELOAD.TXT" ENTER
"r"
F3 F3 F2 F2
F7 F9
wait $first
dump $dir/at1h.txt
wait $((seconds - first))
dump $dir/atend.txt
F10
"s" "SOAK.TXT" ENTER
wait 120
"q" "y"
KEYS

# The stream is a little longer than the run, so that the input never ends first.
stream_bytes=$(( (seconds + 60) * rate * 2 ))
start=$(date +%s)
mkfifo "$dir/stream"
( while :; do cat "$dir/loop.raw"; done | head -c "$stream_bytes" > "$dir/stream" ) 2>/dev/null &
feeder=$!
/usr/bin/time -f %M -o "$dir/peak_kb" "$build/talvo" --headless --pace fast --input - --rate "$rate" --format s16 --dir "$dir" \
  --keys "$dir/soak.keys" --screen "$dir/last.txt" < "$dir/stream" &
runner=$!
pid=""
while [ -z "$pid" ] && kill -0 "$runner" 2>/dev/null; do
  pid="$(pgrep -P "$runner" || true)"
  sleep 0.01
done
peak() { awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo "?"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo "?"; }
peak1="?" peakEnd="?" rss1="?" rssEnd="?"
while kill -0 "$runner" 2>/dev/null; do
  if [ "$peak1" = "?" ] && [ -s "$dir/at1h.txt" ]; then peak1=$(peak); rss1=$(rss); fi
  if [ "$peakEnd" = "?" ] && [ -s "$dir/atend.txt" ]; then peakEnd=$(peak); rssEnd=$(rss); fi
  sleep 0.05
done
wait "$runner" && status=0 || status=$?
peakRun=$(cat "$dir/peak_kb" 2>/dev/null || echo "?")
[ "$peakEnd" != "?" ] || peakEnd=$peakRun
kill "$feeder" 2>/dev/null || true
rm -f "$dir/stream"
elapsed=$(( $(date +%s) - start ))

used() { sed -n 25p "$1" | grep -o '[0-9]\+ *%\|[0-9]\+ bytes' | head -1 || true; }
echo "run: $hours h of audio in $elapsed s of wall time, exit status $status"
echo "peak resident size: $peak1 kB after 1 h (resident $rss1 kB), $peakEnd kB after $hours h (resident $rssEnd kB), $peakRun kB for the whole run"
echo "status line after 1 h:   $(sed -n 25p "$dir/at1h.txt" 2>/dev/null)"
echo "status line after $hours h: $(sed -n 25p "$dir/atend.txt" 2>/dev/null)"
saved=$(stat -c %s "$dir/SOAK.TXT" 2>/dev/null || echo 0)
echo "saved capture buffer: $saved bytes (full at $full)"
result=0
cmp -n 600000 "$dir/PRELOAD.TXT" "$dir/SOAK.TXT" ||
  { echo "FAIL: the saved buffer does not begin with the loaded text"; result=1; }
[ "$status" -eq 0 ] || { echo "FAIL: talvo ended with status $status"; result=1; }
if [ "$saved" -ge "$full" ] || grep -q "Full!" "$dir/atend.txt" 2>/dev/null; then
  [ "$saved" -eq "$full" ] || { echo "FAIL: a full buffer saved $saved bytes"; result=1; }
  grep -q "Full!" "$dir/atend.txt" || { echo "FAIL: the status line does not say Full!"; result=1; }
  echo "full rule: holds"
else
  echo "full rule: not reached in $hours h"
fi
if [ "$peak1" != "?" ] && [ "$peakEnd" != "?" ] && [ "$peakEnd" -gt $((peak1 + peak1 / 10)) ]; then
  echo "FAIL: memory grew by more than 10 % after the first hour"
  result=1
fi
echo "work files in $dir"
exit $result

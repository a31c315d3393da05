#!/usr/bin/env bash
# Damaged signal inputs: a WAV file cut in its data (and with a header that claims far more), cut
# inside its header, empty, not a sound file at all; raw PCM that stops in the middle of a sample
# (file and pipe, s16 and f32); f32 samples that are not numbers; a pipe that stays open but
# sends nothing more (as a capture device that has gone away): the text before the damage is
# decoded, time runs on in silence after it, keys keep working, errors are one line before the
# screen starts. (The real recording with a lying streaming header is in signal_input.sh.)
# Usage: faults_input.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
line1="RYRYRY CQ CQ DE TALVO"
line2="THE QUICK BROWN FOX 1234567890"
"$build/talvo-gen" rtty --baud 75 --snr 25 --rate 8000 -o "$dir/rtty.wav" \
  --text "$line1\n$line2\n$line2\n" 2>/dev/null || fail "talvo-gen"
sox "$dir/rtty.wav" -t raw -e signed -b 16 "$dir/rtty.s16"
sox "$dir/rtty.wav" -t raw -e floating-point -b 32 "$dir/rtty.f32"
bytes=$(stat -c %s "$dir/rtty.s16")
# The FSK receive screen for 20 s of machine time, then the screen dump and back out.
printf '%s\n' '"r"' "wait 20" "dump $dir/screen.txt" F10 '"q"' > "$dir/keys"
decodes() {  # decodes WHAT INPUT-OPTIONS...: status 0 and the first line on the screen
  local what="$1"
  shift
  rm -f "$dir/screen.txt"
  timeout 60 "$build/talvo" --headless --pace fast --dir "$dir" --keys "$dir/keys" "$@" 2> "$dir/err" ||
    fail "$what: status $? ($(cat "$dir/err"))"
  grep -q "$line1" "$dir/screen.txt" || fail "$what: not decoded: $(sed -n 2,6p "$dir/screen.txt")"
}
refused() {  # refused WHAT EXPECTED INPUT-OPTIONS...: one line, status 1, no screen
  local what="$1" expected="$2"
  shift 2
  local out
  out=$(timeout 60 "$build/talvo" --headless --pace fast --dir "$dir" --keys "$dir/keys" "$@" 2>&1 < /dev/null)
  local status=$?
  [ "$status" -eq 1 ] || fail "$what: status $status ($out)"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$what: more than one line: $out"
  printf '%s' "$out" | grep -q -- "$expected" || fail "$what: said: $out"
}

# A WAV file cut in the middle of a sample of its data: the header claims the whole length.
head -c $(( 44 + bytes / 2 + 1 )) "$dir/rtty.wav" > "$dir/cut.wav"
decodes "WAV cut in its data" --input "$dir/cut.wav"
# The same with the header's sizes set to 0FFFFFFFFh, as a streaming recorder leaves them.
python3 - "$dir/cut.wav" "$dir/streaming.wav" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
pos = b.find(b"data")
b[4:8] = b"\xff\xff\xff\xff"
b[pos + 4:pos + 8] = b"\xff\xff\xff\xff"
open(sys.argv[2], "wb").write(bytes(b))
PY
decodes "WAV with a streaming header" --input "$dir/streaming.wav"
head -c 30 "$dir/rtty.wav" > "$dir/header.wav"
refused "WAV cut in its header" "as a sound file" --input "$dir/header.wav"
: > "$dir/empty.wav"
refused "empty file" "as a sound file" --input "$dir/empty.wav"
head -c 4000 /dev/urandom > "$dir/noise.bin"
refused "random bytes" "as a sound file" --input "$dir/noise.bin"

# Raw PCM that stops in the middle of a sample, as a file and through a pipe.
head -c $(( bytes - 1 )) "$dir/rtty.s16" > "$dir/odd.s16"
decodes "raw s16 file, half a sample at the end" --input - --rate 8000 < "$dir/odd.s16"
cat "$dir/odd.s16" | decodes "raw s16 pipe, half a sample at the end" --input - --rate 8000
head -c $(( $(stat -c %s "$dir/rtty.f32") - 3 )) "$dir/rtty.f32" |
  decodes "raw f32 pipe, a quarter sample at the end" --input - --rate 8000 --format f32
# f32 samples that are not numbers (NaN, infinities) in the middle of the signal: taken as 0.
python3 - "$dir/rtty.f32" "$dir/nan.f32" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
bad = struct.pack("<fff", float("nan"), float("inf"), float("-inf")) * 200
mid = (len(b) // 2) // 4 * 4
open(sys.argv[2], "wb").write(bytes(b[:mid]) + bad + bytes(b[mid:]))
PY
decodes "raw f32 with NaN and infinities" --input - --rate 8000 --format f32 < "$dir/nan.f32"

# A pipe that stays open and sends nothing more. After a second without data the input counts
# as silent and time goes on at the wall clock's rate: in real pace 4 s of signal, then the key
# script's 6 s wait ends on time; in fast pace the whole signal is decoded at once, then the
# rest of 14 s of machine time takes a few seconds of real time. The writer is a FIFO held open by a sleeping process.
mkfifo "$dir/fifo"
stalled() {  # stalled WHAT PACE BYTES SECONDS LIMIT-MS: status 0 within LIMIT-MS, line1 decoded
  local what="$1" pace="$2" count="$3" seconds="$4" limit="$5"
  printf '%s\n' '"r"' "wait $seconds" "dump $dir/screen.txt" F10 '"q"' > "$dir/keys.stall"
  (head -c "$count" "$dir/rtty.s16"; exec sleep 60) > "$dir/fifo" &
  local writer=$!
  rm -f "$dir/screen.txt"
  local start status ms
  start=$(date +%s%N)
  timeout 30 "$build/talvo" --headless --pace "$pace" --input - --rate 8000 --dir "$dir" \
    --keys "$dir/keys.stall" --screen /dev/null < "$dir/fifo" 2> "$dir/err"
  status=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$status" -eq 0 ] || fail "$what: status $status ($(cat "$dir/err"))"
  [ "$ms" -lt "$limit" ] || fail "$what: the program waited for the input ($ms ms)"
  grep -q "$line1" "$dir/screen.txt" || fail "$what: not decoded: $(sed -n 2,6p "$dir/screen.txt")"
}
stalled "stalled pipe, real pace" real 64000 6 9000
stalled "stalled pipe, fast pace" fast "$bytes" 14 10000
echo "ok: damaged signal inputs"

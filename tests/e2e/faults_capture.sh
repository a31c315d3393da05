#!/usr/bin/env bash
# A capture device that stops delivering in the middle of a receive session, as one that has
# been unplugged: an ALSA device of the "file" plugin whose capture data comes from a FIFO, fed
# at the real rate by a writer that then stalls (the sound library's thread stays blocked in its
# read) or ends. Time and keys go on in silence, the text received before is kept, the program
# ends on Q or by SIGTERM (with the rescue file) within a second or two, and says on stderr how
# long the input was silence.
# Usage: faults_capture.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir=$(mktemp -d)
writer=
cleanup() {
  [ -n "$writer" ] && kill "$writer" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/home" "$dir/dos"
cp "$build/TALVO.MSG" "$dir/dos/"
asoundrc() {  # asoundrc INFILE: the device's capture data comes from INFILE
  cat > "$dir/home/.asoundrc" <<EOF
pcm.talvofake {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile "$1"
  format "raw"
}
EOF
}
export HOME="$dir/home"
# Listed with a plain file behind it (probing the device opens its input, and a FIFO's open
# waits for a writer).
: > "$dir/empty.f32"
asoundrc "$dir/empty.f32"
rate=$(timeout 20 "$build/talvo" --list-devices 2>/dev/null | sed -n 's/.*: talvofake (ALSA, .* channels, \([0-9]*\) Hz)$/\1/p')
[ -n "$rate" ] || skip "no ALSA device of the file plugin"
mkfifo "$dir/capture.f32"
asoundrc "$dir/capture.f32"

text="CQ CQ DE TALVO"
"$build/talvo-gen" rtty --baud 75 --snr 25 --rate "$rate" -t "RYRYRYRY RYRYRYRY $text" -o "$dir/rtty.wav" 2>/dev/null ||
  fail "talvo-gen"
sox "$dir/rtty.wav" -t raw -e floating-point -b 32 "$dir/rtty.raw"
# feed SECONDS-OF-STALL: the samples at the device's rate into the FIFO, then a stall.
feed() {
  python3 - "$dir/rtty.raw" "$dir/capture.f32" "$rate" "$1" <<'PY' &
import sys, time
data = open(sys.argv[1], "rb").read()
rate, step = int(sys.argv[3]), int(sys.argv[3]) // 10 * 4
# PortAudio may open the device once to look at it and close it again before it opens the
# stream: a reader that goes away before the end means "start again for the next one".
while True:
    out = open(sys.argv[2], "wb", buffering=0)
    start = time.monotonic()
    try:
        for i in range(0, len(data), step):
            out.write(data[i:i + step])
            time.sleep(max(0, start + (i + step) / (rate * 4) - time.monotonic()))
        break
    except BrokenPipeError:
        pass
open(sys.argv[2] + ".fed", "w").close()
time.sleep(float(sys.argv[4]))
PY
  writer=$!
}
# run NAME PACE STALL KEYS...: starts the program on the device (pid, start).
run() {
  local name="$1" pace="$2" stall="$3"
  shift 3
  printf '%s\n' "$@" > "$dir/$name.keys"
  rm -f "$dir/capture.f32.fed"
  feed "$stall"
  start=$(date +%s%N)
  timeout 40 "$build/talvo" --headless --pace "$pace" --input device:talvofake --front-end=off --dir "$dir/dos" \
    --keys "$dir/$name.keys" --screen "$dir/$name.txt" 2> "$dir/$name.err" &
  pid=$!
}
finish() {  # finish NAME: waits for the run (status, ms) and ends the writer
  wait "$pid"
  status=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  writer=
}

# Real pace, the device stalls after the signal: the 8 s script ends on time.
run stall real 60 '"r"' F7 "wait 8" "dump $dir/stall.screen" F10 '"q"' '"y"'
finish stall
[ "$status" -eq 0 ] || fail "stall: status $status ($(cat "$dir/stall.err"))"
[ "$ms" -lt 14000 ] || fail "stall: $ms ms for an 8 s script"
grep -qF "$text" "$dir/stall.screen" || fail "stall: not decoded: $(sed -n 2,4p "$dir/stall.screen")"
grep -q "talvo: the capture device 'talvofake' sent nothing for a while: [0-9.]* s were received as silence" \
  "$dir/stall.err" || fail "stall: stderr: $(cat "$dir/stall.err")"

# SIGTERM while the device stalls: the text is rescued and the program ends at once.
run term real 60 '"r"' F7 "wait 60"
# Until the whole signal went in (a loaded machine may start the program late), then a little
# longer for the last characters to be decoded.
for _ in $(seq 300); do [ -e "$dir/capture.f32.fed" ] && break; sleep 0.1; done
sleep 2
kill -TERM "$pid"
term_start=$(date +%s%N)
finish term
[ "$status" -eq 143 ] || fail "SIGTERM: status $status ($(cat "$dir/term.err"))"
[ $(( ($(date +%s%N) - term_start) / 1000000 )) -lt 4000 ] || fail "SIGTERM: the program took long to end"
grep -qF "$text" "$dir/dos/RESCUE01.TXT" || fail "SIGTERM: nothing rescued: $(ls "$dir/dos")"
grep -q "rescued to" "$dir/term.err" || fail "SIGTERM: stderr: $(cat "$dir/term.err")"

# Fast pace, the writer ends after the signal.
run ended fast 0 '"r"' F7 "wait 8" "dump $dir/ended.screen" F10 '"q"' '"y"'
finish ended
[ "$status" -eq 0 ] || fail "ended: status $status ($(cat "$dir/ended.err"))"
grep -qF "$text" "$dir/ended.screen" || fail "ended: not decoded: $(sed -n 2,4p "$dir/ended.screen")"
echo "ok: a capture device that stops delivering"

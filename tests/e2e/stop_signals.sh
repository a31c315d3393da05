#!/usr/bin/env bash
# A headless run stopped from outside: SIGTERM while it waits at the menu, and SIGTERM while the
# FSK receive screen captures a Baudot signal. The program unwinds, writes --screen, rescues the unsaved capture text,
# and ends by the signal (status 143).
# Usage: stop_signals.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
echo "RYRYRYRY CQ CQ DE TALVO RYRYRYRY CQ CQ DE TALVO" > "$dir/sent.txt"
"$build/talvo-gen" rtty --baud 75 --snr 30 -f "$dir/sent.txt" -o "$dir/rtty.wav" 2>/dev/null ||
  fail "talvo-gen"

# stop NAME KEYS...: starts a real-pace run with the keys, sends SIGTERM after 3 s (the first
# characters come about 1.7 s in: the generator's second of lead-in and the front end's 0.6 s
# delay; a sanitizer build starts slowly).
stop() {
  local name="$1"
  shift
  printf '%s\n' "$@" > "$dir/$name.keys"
  "$build/talvo" --headless --dir "$dir" --input "$dir/rtty.wav" --keys "$dir/$name.keys" \
    --screen "$dir/$name.txt" 2> "$dir/$name.err" &
  local pid=$!
  sleep 3
  kill -TERM "$pid"
  wait "$pid"
  status=$?
}

stop menu 'wait 100'
[ "$status" -eq 143 ] || fail "SIGTERM at the menu gave status $status"
grep -q "Command:" "$dir/menu.txt" || fail "no screen dump of the menu"
[ ! -e "$dir/RESCUE01.TXT" ] || fail "a rescue file without unsaved text"

stop capture '"r"' F7 'wait 100'   # F7: capture on
[ "$status" -eq 143 ] || fail "SIGTERM on the receive screen gave status $status"
[ -s "$dir/RESCUE01.TXT" ] || fail "the captured text was not rescued"
grep -q "RESCUE01.TXT" "$dir/capture.err" || fail "the rescue was not reported: $(cat "$dir/capture.err")"
grep -q "7Cap on" "$dir/capture.txt" || fail "no screen dump of the receive screen"
echo "stop_signals: ok"

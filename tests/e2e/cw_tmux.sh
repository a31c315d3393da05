#!/usr/bin/env bash
# The CW receive screen through the real terminal front end in tmux, at real pace: a 20 wpm
# talvo-gen signal is heard through menu command C, the text and the status line appear on the
# terminal, F5 redraws the status line, F10 returns to the menu and Q, Y quit with status 0.
# Usage: cw_tmux.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/common.sh" "$@"
need_tmux
export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="talvo-cw-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/TALVO.MSG" "$work/"

on_fail() {  # after the FAIL line: the screen as it was
  echo "--- screen:"
  tmux_ capture-pane -p -t t 2>/dev/null || true
}
screen() { tmux_ capture-pane -p -t t; }
# Waits up to `seconds` for the screen to match a Perl regular expression.
wait_for() {
  local pattern=$1 what=$2 seconds=${3:-10}
  for _ in $(seq $((seconds * 10))); do
    if screen | grep -Pq -- "$pattern"; then return 0; fi
    sleep 0.1
  done
  fail "$what"
}

text="CQ DE TALVO 599"
"$build/talvo-gen" cw --wpm 20 --snr 20 -t "VVV VVV $text" -o "$work/cw.wav" 2>/dev/null
# The signal starts 3 s after the program, so that the receive screen is open before it.
sox "$work/cw.wav" "$work/late.wav" pad 3 0

tmux_ new-session -d -s t -x 80 -y 25 \
  "bash -c 'LC_ALL=C.UTF-8 \"$build/talvo\" --dir \"$work\" --input \"$work/late.wav\"; echo \$? > \"$work/status\"; sleep 60'"
wait_for '^Command:' "the main menu did not appear"
tmux_ send-keys -t t c
wait_for '^1[ 0-9]{2} wpm 2Faster' "the CW status line did not appear"
wait_for "$text" "the text did not arrive" 20
wait_for '^1(?!17)[ 1-9][0-9] wpm 2Faster' "the measured speed is not shown (17: the measurement did not end)"
tmux_ send-keys -t t F5
wait_for 'LongGap' "F5 did not redraw the status line"
screen | grep -q "$text" || fail "the text area changed with F5"
tmux_ send-keys -t t F10
wait_for '^Command:' "F10 did not return to the menu"
tmux_ send-keys -t t q
# Nothing was captured, so Q quits without asking; a Y answers the question if one comes.
for _ in $(seq 100); do
  [[ -s "$work/status" ]] && break
  screen | grep -q '(Y/N)' && tmux_ send-keys -t t y
  sleep 0.1
done
[[ "$(cat "$work/status" 2>/dev/null)" == "0" ]] || fail "quit did not end with status 0"
echo "cw_tmux: ok"

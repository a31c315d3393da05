#!/usr/bin/env bash
# The terminal made 40 x 10 and back to 80 x 25 under every receive screen, text and graphics,
# in tmux at real pace: the small terminal shows the whole request to enlarge it, the program
# keeps receiving (a sentence sent while the terminal is small is on the screen afterwards, in
# the FSK and the CW receive screen), every screen comes back, Q quits with status 0 and the
# terminal's modes are as before.
# Usage: faults_terminal.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh" "$@"
need_tmux
export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="talvo-resize-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/TALVO.MSG" "$work/"

on_fail() {  # after the FAIL line: the screen as it was
  echo "--- screen:"
  tmux_ capture-pane -p -t t 2>/dev/null
}
screen() { tmux_ capture-pane -p -t t; }
wait_for() {  # wait_for PATTERN WHAT [SECONDS]: the screen matches a Perl regular expression
  local pattern=$1 what=$2 seconds=${3:-15}
  for _ in $(seq $((seconds * 10))); do
    screen | grep -Pq -- "$pattern" && return 0
    sleep 0.1
  done
  fail "$what"
}
# shrink WHAT BACK-PATTERN [SECONDS]: 40 x 10 for a while (half a second unless told), then
# 80 x 25 until the screen matches again.
shrink() {
  tmux_ resize-window -t t -x 40 -y 10
  wait_for '^ *at least 80 x 25 characters\.$' "$1: no whole request to enlarge the terminal"
  screen | grep -q '^ *This one is 40 x 10:$' || fail "$1: the size is not shown"
  sleep "${3:-0.5}"
  tmux_ resize-window -t t -x 80 -y 25
  wait_for "$2" "$1: the screen did not come back"
}
# start INPUT: the program in an 80 x 25 window; the terminal's modes before and after it.
start() {
  rm -f "$work/status" "$work/stty.before" "$work/stty.after"
  tmux_ new-session -d -s t -x 80 -y 25 \
    "bash -c 'stty -a > \"$work/stty.before\"; \"$build/talvo\" --dir \"$work\" --input \"$1\"; echo \$? > \"$work/status\"; stty -a > \"$work/stty.after\"; sleep 60'"
  wait_for '^Command:' "the main menu did not appear"
}
quit() {  # Q, and Y to the question about the unsaved capture
  tmux_ send-keys -t t F10
  wait_for '^Command:' "F10 did not return to the menu"
  tmux_ send-keys -t t q
  for _ in $(seq 100); do
    [ -s "$work/stty.after" ] && break
    screen | grep -q '(Y/N)' && tmux_ send-keys -t t y
    sleep 0.1
  done
  [ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "quit: status $(cat "$work/status" 2>/dev/null)"
  cmp -s "$work/stty.before" "$work/stty.after" ||
    fail "terminal modes changed: $(diff "$work/stty.before" "$work/stty.after")"
  tmux_ kill-server
}

# FSK: the terminal is small for 4 s, from soon after the first letters; the sentence is sent
# in that time.
"$build/talvo-gen" rtty --baud 75 --snr 25 -o "$work/rtty.wav" \
  -t "RYRYRYRY RYRYRYRY RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789" 2>/dev/null ||
  fail "talvo-gen rtty"
sox "$work/rtty.wav" "$work/rtty_late.wav" pad 2 0
start "$work/rtty_late.wav"
tmux_ send-keys -t t r
wait_for '7Cap off' "the FSK receive screen did not appear"
tmux_ send-keys -t t F7
wait_for '7Cap on' "F7 did not switch the capture on"
wait_for 'RYRY' "the FSK signal did not arrive"
shrink "FSK receive" '7Cap on' 4
wait_for 'LAZY DOG 01234' "FSK receive: text sent while the terminal was small is missing" 20
tmux_ send-keys -t t M-F1
wait_for 'Centre.*1[0-9]{3} Hz' "Alt-F1 did not open the FSK tuning scope"
shrink "FSK tuning scope from the receive screen" 'Centre.*1[0-9]{3} Hz'
tmux_ send-keys -t t Escape
wait_for '7Cap on' "the scope did not return to the receive screen"
tmux_ send-keys -t t M-F2
wait_for '[\x{2801}-\x{28ff}]' "Alt-F2 did not open the bit display"
shrink "bit display from the receive screen" '[\x{2801}-\x{28ff}]'
tmux_ send-keys -t t Escape
wait_for '7Cap on' "the bit display did not return to the receive screen"
screen | grep -q 'LAZY DOG 01234' || fail "FSK receive: the text is gone after the displays"
# The menu's own graphics screens.
for entry in "f|Centre.*1[0-9]{3} Hz" "g|Threshold" "t|Threshold" "b|[\x{2801}-\x{28ff}]"; do
  key=${entry%%|*} pattern=${entry#*|}
  tmux_ send-keys -t t F10
  wait_for '^Command:' "F10 did not return to the menu"
  tmux_ send-keys -t t "$key"
  wait_for "$pattern" "menu $key: the screen did not open"
  shrink "menu $key" "$pattern"
  tmux_ send-keys -t t Escape
done
quit

# CW: the same for the CW receive screen and its CW tuning scope.
"$build/talvo-gen" cw --wpm 20 --snr 20 -t "VVV VVV CQ DE TALVO" -o "$work/cw.wav" 2>/dev/null ||
  fail "talvo-gen cw"
sox "$work/cw.wav" "$work/cw_late.wav" pad 2 0
start "$work/cw_late.wav"
tmux_ send-keys -t t c
wait_for '7Cap off' "the CW receive screen did not appear"
tmux_ send-keys -t t F7
wait_for '7Cap on' "F7 did not switch the capture on"
wait_for 'VVV' "the CW signal did not arrive" 20
shrink "CW receive" '7Cap on' 4
wait_for 'CQ DE TALVO' "CW receive: text sent while the terminal was small is missing" 20
tmux_ send-keys -t t M-F2
wait_for 'Threshold' "Alt-F2 did not open the CW tuning scope"
shrink "CW tuning scope from the CW screen" 'Threshold'
tmux_ send-keys -t t Escape
wait_for '7Cap on' "the CW tuning scope did not return to the CW screen"
quit
echo "PASS: 40 x 10 and back under 9 screens"

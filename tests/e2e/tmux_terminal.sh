#!/usr/bin/env bash
# Drives the real terminal front end in tmux with real key presses: printable keys and Enter
# reach a line input, F-keys change the FSK receive screen, Alt-F1 and its alternative Shift-F2
# open graphics screens drawn in braille, F10 returns to the menu, Up tunes the scope whose
# label reads as text, a too small terminal asks to
# be enlarged and the program carries on, Q quits with status 0, and Ctrl-C ends the program
# by its signal; both leave the terminal in its normal modes.
# Usage: tmux_terminal.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/common.sh" "$@"
need_tmux
export LC_ALL=C.UTF-8  # braille on the screen, and in the patterns that look for it
talvo="$build/talvo"
work=$(mktemp -d)
socket="talvo-e2e-$$"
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
row() { screen | sed -n "${1}p"; }
# Waits up to 10 s for the screen to match a Perl regular expression.
wait_for() {
  local pattern=$1 what=$2
  for _ in $(seq 100); do
    if screen | grep -Pq -- "$pattern"; then return 0; fi
    sleep 0.1
  done
  fail "$what"
}
wait_for_change() {
  local before=$1 line=$2 what=$3
  for _ in $(seq 100); do
    [[ "$(row "$line")" != "$before" ]] && return 0
    sleep 0.1
  done
  fail "$what"
}
# The program runs under bash, which afterwards records its status and the terminal's modes.
start() {
  tmux_ new-session -d -s t -x 80 -y 25 \
    "bash -c 'trap : INT; LC_ALL=C.UTF-8 \"$talvo\" --dir \"$work\" --input none; echo \$? > \"$work/status\"; stty -a > \"$work/stty\"; sleep 60'"
  wait_for '^Command:' "the main menu did not appear"
}
finished() {
  for _ in $(seq 100); do
    [[ -s "$work/stty" ]] && return 0
    sleep 0.1
  done
  fail "the program did not end"
}
terminal_is_normal() {
  grep -Eq '(^| )icanon( |$)' "$work/stty" || fail "terminal left without canonical input"
  grep -Eq '(^| )echo( |$)' "$work/stty" || fail "terminal left without echo"
}
braille='[\x{2801}-\x{28FF}]'

start
# Printable keys and Enter: the working path line echoes what was typed.
tmux_ send-keys -t t w
sleep 0.3
tmux_ send-keys -t t -l 'C:\DATA'
tmux_ send-keys -t t Enter
wait_for '\[C:\\DATA\\\]' "typed path not shown on the menu"

# The FSK receive screen: its status line on row 25 changes with F3.
tmux_ send-keys -t t r
wait_for '0Menu' "the FSK receive screen did not appear"
status_line=$(row 25)
tmux_ send-keys -t t F3
wait_for_change "$status_line" 25 "F3 did not change the status line"

# Alt-F1: the FSK tuning scope, a graphics screen shown in braille.
tmux_ send-keys -t t M-F1
wait_for "$braille" "Alt-F1 did not open a graphics screen"
tmux_ send-keys -t t Escape
wait_for '0Menu' "the scope did not return to the receive screen"

# Shift-F2, the documented alternative to Alt-F2: the bit display.
tmux_ send-keys -t t S-F2
wait_for "$braille" "Shift-F2 did not open a graphics screen"
tmux_ send-keys -t t Escape
wait_for '0Menu' "the bit display did not return to the receive screen"

# F10 back to the menu.
tmux_ send-keys -t t F10
wait_for '^Command:' "F10 did not return to the main menu"

# The arrows: Up in the FSK tuning scope raises its centre by 10 Hz (its label line, drawn into
# the bitmap, is shown as text).
tmux_ send-keys -t t f
wait_for 'Centre.*1200 Hz' "the FSK tuning scope's label is not readable"
tmux_ send-keys -t t Up
wait_for '1210 Hz' "Up did not reach the scope"
tmux_ send-keys -t t Escape
wait_for '^Command:' "the scope did not return to the main menu"

# Too small a terminal: a request to enlarge it; the program carries on when it is.
tmux_ resize-window -t t -x 60 -y 20
wait_for 'at least 80 x 25' "no request to enlarge the terminal"
tmux_ resize-window -t t -x 80 -y 25
wait_for '^Command:' "the menu did not come back after enlarging"

# Q quits with status 0 and leaves the terminal as it was.
tmux_ send-keys -t t q
finished
[[ "$(cat "$work/status")" == 0 ]] || fail "quit gave status $(cat "$work/status")"
terminal_is_normal
tmux_ kill-server

# Ctrl-C at the menu ends the program by SIGINT, with the terminal restored.
rm -f "$work/status" "$work/stty"
start
tmux_ send-keys -t t C-c
finished
[[ "$(cat "$work/status")" == 130 ]] || fail "Ctrl-C gave status $(cat "$work/status")"
terminal_is_normal

echo "PASS"

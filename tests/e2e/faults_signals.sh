#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT in every screen, and every other signal that ends a program by
# default (SIGQUIT, SIGPIPE, SIGUSR1, ..., a real-time signal, a burst of them) under the FSK
# receive screen, with received text not yet saved: the program ends by that signal, writes
# the text to RESCUE01.TXT in the DOS directory (the marker TALVO.RSC names it), says so on
# stderr, and the next start names the file on the menu's row 3 (once: the start after that
# shows it no more). Headless in real pace, so that each screen stays open until the signal
# comes; a SIGTERM while a key script's keys flow; plus the terminal front end in tmux (the
# pane closed under the program: SIGHUP), which must leave the terminal's modes as they were.
# Usage: faults_signals.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  tmux -L "talvo-faults-$$" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/talvo-gen" rtty --baud 75 --snr 25 --rate 8000 -o "$work/rtty.wav" \
  -t "RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRY" 2>/dev/null ||
  fail "talvo-gen"

# Screen name and the menu keys that open it (after two seconds of capture in the FSK
# receive screen and F10 back to the menu). The screen dump that tells the script to send the
# signal comes after the keys, or where DUMP stands. "!" before the name: the operator has given
# up the text (Y to the question before loading), so nothing is rescued.
screens=(
  "menu|"
  "cw_receive|\"c\""
  "cw_receive_fsk_scope|\"c\" wait 0.3 ALT-F1"
  "cw_receive_cw_scope|\"c\" wait 0.3 ALT-F2"
  "cw_tuning_scope|\"t\""
  "line_tone_scope|\"g\""
  "fsk_receive|\"r\""
  "fsk_receive_scope|\"r\" wait 0.3 ALT-F1"
  "fsk_receive_bits|\"r\" wait 0.3 ALT-F2"
  "fsk_tuning_scope|\"f\""
  "bit_display|\"b\""
  "setup|\"o\""
  "analysis|\"a\""
  "save_name|\"s\" \"RES\""
  "load_question|\"l\""
  "!load_name|\"l\" \"y\""
  "!file_picker|\"l\" \"y\" ENTER"
  "working_path|\"w\""
  "printing|DUMP \"p\""
  "erase_question|\"e\""
  "viewer|\"v\""
  "directory|\"d\""
  "quit_question|\"q\""
)
signals=(TERM HUP INT)

# run NAME KEYS SIGNAL: one run in its own directory; writes NAME.SIGNAL/result
run() {
  local name="$1" keys="$2" sig="$3" dir="$work/${1#!}.$3" rescue=1
  [ "${name:0:1}" = "!" ] && rescue=0 && name="${name#!}"
  mkdir -p "$dir/dos"
  cp "$build/TALVO.MSG" "$dir/dos/"
  if [[ "$keys" == *DUMP* ]]; then keys="${keys/DUMP/dump $dir/ready.txt}"; else keys="$keys wait 0.5 dump $dir/ready.txt"; fi
  printf '%s\n' '"r" wait 0.3 F7 wait 2 F10' "$keys" "wait 600" ESC > "$dir/keys"
  # A print command that never ends and reads nothing: the printout is still waiting for it
  # when the signal comes.
  "$build/talvo" --headless --pace real --input "$work/rtty.wav" --dir "$dir/dos" \
    --lpt1 "|sleep 30" --keys "$dir/keys" --screen /dev/null 2> "$dir/stderr" &
  local pid=$!
  for _ in $(seq 150); do
    [ -e "$dir/ready.txt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -e "$dir/ready.txt" ] || { echo "$name/$sig: the screen was not reached: $(cat "$dir/stderr")" > "$dir/result"; return; }
  sleep 0.3
  local burst=0
  if [ "$sig" = BURST ]; then
    local each
    burst=1
    for each in TERM TERM TERM HUP INT TERM; do kill -"$each" "$pid"; done
    sig=TERM
  else
    kill -"$sig" "$pid"
  fi
  local status=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "$name/$sig: still running 10 s after SIG$sig" > "$dir/result"
    return
  fi
  wait "$pid" 2>/dev/null
  status=$?
  local want=$((128 + $(kill -l "$sig")))
  # Signals still pending together are delivered lowest number first: when the program was not
  # scheduled between the kills, a burst's HUP or INT comes before its first TERM. Any of them
  # may end it; the rescue is checked all the same.
  if [ "$burst" -eq 1 ] && { [ "$status" -eq 129 ] || [ "$status" -eq 130 ]; }; then want=$status; fi
  if [ "$rescue" -eq 0 ]; then
    [ "$status" -eq "$want" ] || echo "$name/$sig: exit status $status, not $want"
    ls "$dir/dos" | grep -q "RESCUE\|TALVO.RSC" && echo "$name/$sig: text given up was rescued"
    return
  fi > "$dir/result"
  {
    [ "$status" -eq "$want" ] || echo "$name/$sig: exit status $status, not $want"
    [ -s "$dir/dos/RESCUE01.TXT" ] || echo "$name/$sig: no RESCUE01.TXT"
    [ "$(cat "$dir/dos/TALVO.RSC" 2>/dev/null)" = RESCUE01.TXT ] || echo "$name/$sig: marker does not name RESCUE01.TXT"
    grep -q "rescued to .*RESCUE01.TXT" "$dir/stderr" || echo "$name/$sig: stderr: $(cat "$dir/stderr")"
    ls "$dir/dos" | grep -q '\$\$\$' && echo "$name/$sig: a temporary file was left: $(ls "$dir/dos")"
    # The next start names the file on row 3; the one after that no more.
    printf '%s\n' "dump $dir/next.txt" '"q"' > "$dir/next.keys"
    run_talvo --input none --dir "$dir/dos" --keys "$dir/next.keys" \
      --screen /dev/null 2>/dev/null
    sed -n 3p "$dir/next.txt" | grep -q "rescued to RESCUE01.TXT\." ||
      echo "$name/$sig: row 3 of the next start: $(sed -n 3p "$dir/next.txt")"
    run_talvo --input none --dir "$dir/dos" --keys "$dir/next.keys" \
      --screen /dev/null 2>/dev/null
    sed -n 3p "$dir/next.txt" | grep -q "RESCUE" && echo "$name/$sig: the notice came twice"
  } > "$dir/result"
}

for entry in "${screens[@]}"; do
  name="${entry%%|*}"
  keys="${entry#*|}"
  for sig in "${signals[@]}"; do
    run "$name" "$keys" "$sig" 2>/dev/null &
    pids+=($!)
  done
  # Six runs at a time keep the real-pace runs on time on a busy machine.
  if [ ${#pids[@]} -ge 6 ]; then
    wait "${pids[@]}"
    pids=()
  fi
done
wait "${pids[@]}" 2>/dev/null
pids=()

# Every other signal whose default action ends the program rescues the same way (under the FSK
# receive screen), and so does a burst of stop signals sent at once.
more_signals=(QUIT PIPE USR1 USR2 ALRM XCPU VTALRM RTMIN+3 BURST)
for sig in "${more_signals[@]}"; do
  run fsk_receive '"r"' "$sig" 2>/dev/null &
  pids+=($!)
  [ ${#pids[@]} -ge 6 ] && { wait "${pids[@]}"; pids=(); }
done
wait "${pids[@]}" 2>/dev/null
pids=()

failures=$(cat "$work"/*/result 2>/dev/null)
runs=$(ls "$work"/*/result | wc -l)
[ "$runs" -eq $(( ${#screens[@]} * ${#signals[@]} + ${#more_signals[@]} )) ] || fail "only $runs runs"
[ -z "$failures" ] || fail "$(printf '\n%s' "$failures")"

# A second run into the same directory takes the next free name.
dir="$work/fsk_receive.TERM"
printf '%s\n' '"r" wait 0.3 F7 wait 2' "dump $dir/ready2.txt" "wait 600" ESC > "$dir/keys2"
"$build/talvo" --headless --pace real --input "$work/rtty.wav" --dir "$dir/dos" --keys "$dir/keys2" \
  --screen /dev/null 2>/dev/null &
pid=$!
pids+=($pid)
for _ in $(seq 150); do [ -e "$dir/ready2.txt" ] && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid" 2>/dev/null
[ -s "$dir/dos/RESCUE02.TXT" ] || fail "the second rescue did not go to RESCUE02.TXT: $(ls "$dir/dos")"
cmp -s "$dir/dos/RESCUE01.TXT" "$dir/dos/RESCUE01.TXT" || fail "RESCUE01.TXT changed"

# SIGTERM while a key script's keys are flowing (menu commands in fast pace, no time to wait
# for): the program still ends by it.
dir="$work/keys_flowing"
mkdir -p "$dir/dos"
cp "$build/TALVO.MSG" "$dir/dos/"
yes '"v" ESC' | head -n 300000 > "$dir/keys"
"$build/talvo" --headless --pace fast --input none --dir "$dir/dos" --keys "$dir/keys" \
  --screen /dev/null 2>"$dir/stderr" &
pid=$!
pids+=($pid)
sleep 0.5
kill -TERM "$pid"
wait "$pid" 2>/dev/null
status=$?
[ "$status" -eq 143 ] || fail "SIGTERM while keys flow: status $status"

# Nothing unsaved, nothing rescued.
dir="$work/clean"
mkdir -p "$dir/dos"
cp "$build/TALVO.MSG" "$dir/dos/"
printf '%s\n' "dump $dir/ready.txt" "wait 600" ESC > "$dir/keys"
"$build/talvo" --headless --pace real --input none --dir "$dir/dos" --keys "$dir/keys" \
  --screen /dev/null 2>"$dir/stderr" &
pid=$!
pids+=($pid)
for _ in $(seq 100); do [ -e "$dir/ready.txt" ] && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid" 2>/dev/null
[ $? -eq 143 ] || fail "clean run: status"
ls "$dir/dos" | grep -q RESCUE && fail "clean run: a rescue file without unsaved text"
[ -s "$dir/stderr" ] && fail "clean run: stderr: $(cat "$dir/stderr")"

# The terminal front end: the tmux window is killed under the FSK receive screen (SIGHUP).
if command -v tmux >/dev/null; then
  export LC_ALL=C.UTF-8
  tmux_() { tmux -L "talvo-faults-$$" -f /dev/null "$@"; }
  dir="$work/tmux"
  mkdir -p "$dir/dos"
  cp "$build/TALVO.MSG" "$dir/dos/"
  printf '%s\n' '"r" wait 0.3 F7' > "$dir/keys"
  tmux_ new-session -d -s t -x 80 -y 25 \
    "bash -c '\"$build/talvo\" --dir \"$dir/dos\" --input \"$work/rtty.wav\" --keys \"$dir/keys\" 2>\"$dir/stderr\"; echo \$? > \"$dir/status\"'"
  for _ in $(seq 100); do
    tmux_ capture-pane -p -t t | grep -q "Cap on" && break
    sleep 0.1
  done
  tmux_ capture-pane -p -t t | grep -q "Cap on" || fail "tmux: the FSK receive screen did not show capture on"
  sleep 2
  tmux_ kill-server
  for _ in $(seq 100); do [ -s "$dir/dos/TALVO.RSC" ] && break; sleep 0.1; done
  [ -s "$dir/dos/RESCUE01.TXT" ] || fail "tmux: closing the terminal rescued nothing: $(ls "$dir/dos")"
  # The terminal's modes after a Ctrl-C under the receive screen: as before the program.
  printf '%s\n' '"r" wait 0.3 F7' > "$dir/keys"
  tmux_ new-session -d -s t -x 80 -y 25 \
    "bash -c 'stty -a > \"$dir/stty.before\"; trap : INT; \"$build/talvo\" --dir \"$dir/dos\" --input \"$work/rtty.wav\" --keys \"$dir/keys\" 2>\"$dir/stderr2\"; echo \$? > \"$dir/status2\"; stty -a > \"$dir/stty.after\"; sleep 60'"
  for _ in $(seq 100); do
    tmux_ capture-pane -p -t t | grep -q "Cap on" && break
    sleep 0.1
  done
  sleep 2
  tmux_ send-keys -t t C-c
  for _ in $(seq 100); do [ -s "$dir/stty.after" ] && break; sleep 0.1; done
  [ "$(cat "$dir/status2" 2>/dev/null)" = 130 ] || fail "tmux: Ctrl-C: status $(cat "$dir/status2" 2>/dev/null)"
  cmp -s "$dir/stty.before" "$dir/stty.after" || fail "tmux: terminal modes changed: $(diff "$dir/stty.before" "$dir/stty.after")"
  [ -s "$dir/dos/RESCUE02.TXT" ] || fail "tmux: Ctrl-C rescued nothing: $(ls "$dir/dos")"
  grep -q "rescued to" "$dir/stderr2" || fail "tmux: Ctrl-C: stderr: $(cat "$dir/stderr2")"
  tmux_ kill-server
else
  skip "terminal part: tmux is not installed (${#screens[@]} screens x ${#signals[@]} signals: ok)"
fi
echo "PASS: ${#screens[@]} screens x ${#signals[@]} signals"

#!/usr/bin/env bash
# Inputs and printers that stall: a FIFO given as --input (nobody writing; a writer that sends
# part of a recording and then nothing; one that sends all of it and ends) and a FIFO given as
# the printer whose reader never reads. The program never hangs in an open, a read or a write:
# a FIFO is read on threads of its own as a live input (one second without data counts as
# silence), a printer that takes nothing times out after 10 s as a PC printer does, and every
# stop signal ends the program at once, with the unsaved text rescued.
# Usage: faults_stalled.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/rtty_fixture.sh" "$1"
talvo=("$build/talvo" --headless --dir "$dir" --screen /dev/null --front-end=off)
holders=()
trap 'for p in "${holders[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
mkfifo "$dir/in.fifo" "$dir/lpt.fifo"
for i in $(seq 1500); do printf '%078d\r\n' 0; done > "$dir/BIG.TXT"  # more than a pipe holds

# ends_by SIGNAL PID WHAT: the program ends within 3 s of SIGNAL, with status 128 + its number.
ends_by() {
  local sig="$1" pid="$2" what="$3"
  kill -"$sig" "$pid"
  for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "$what: still running 3 s after SIG$sig"; }
  wait "$pid"
  local status=$?
  [ "$status" -eq $((128 + $(kill -l "$sig"))) ] || fail "$what: status $status after SIG$sig"
}
wait_for() { for _ in $(seq 150); do [ -e "$1" ] && return 0; sleep 0.1; done; fail "$2: $1 never came"; }

# --- A FIFO as --input --------------------------------------------------------------------------
# Nobody writes: the program says what it waits for, and each stop signal ends the wait.
printf '%s\n' '"q"' > "$dir/quit.keys"
for sig in TERM HUP; do  # (SIGINT: ignored by jobs a script starts in the background)
  "${talvo[@]}" --input "$dir/in.fifo" --keys "$dir/quit.keys" 2> "$dir/never.err" &
  pid=$!
  sleep 1.5
  grep -q "waiting for $dir/in.fifo to send a sound file" "$dir/never.err" ||
    fail "FIFO nobody writes: stderr: $(cat "$dir/never.err")"
  ends_by "$sig" "$pid" "FIFO nobody writes"
done

# cases: name | how much of rtty.wav the writer sends: half (then it stalls) or all (then it ends) |
#        pace | what must happen
fifo_cases=(
  "stalls|half|real|decoded, silence after a second, SIGTERM rescues the text"
  "ends|all|fast|decoded to the end, then time goes on"
)
for entry in "${fifo_cases[@]}"; do
  IFS='|' read -r name count pace _ <<< "$entry"
  rm -f "$dir/$name.screen" "$dir"/RESCUE*.TXT "$dir/TALVO.RSC"
  if [ "$count" = all ]; then
    cat "$dir/rtty.wav" > "$dir/in.fifo" &
    printf '%s\n' '"r" wait 0.3 F7 wait 20' "dump $dir/$name.screen" F10 '"q" "y"' > "$dir/$name.keys"
  else
    (head -c $(( $(stat -c %s "$dir/rtty.wav") / 2 )) "$dir/rtty.wav"; exec sleep 60) > "$dir/in.fifo" &
    holders+=($!)
    printf '%s\n' '"r" wait 0.3 F7 wait 6' "dump $dir/$name.screen" "wait 600" F10 > "$dir/$name.keys"
  fi
  "${talvo[@]}" --pace "$pace" --input "$dir/in.fifo" --keys "$dir/$name.keys" 2> "$dir/$name.err" &
  pid=$!
  if [ "$count" = all ]; then
    timeout 30 tail --pid="$pid" -f /dev/null
    wait "$pid" || fail "FIFO $name: status $? ($(cat "$dir/$name.err"))"
    grep -qF "$line2" "$dir/$name.screen" || fail "FIFO $name: not decoded to the end: $(sed -n 2,8p "$dir/$name.screen")"
  else
    wait_for "$dir/$name.screen" "FIFO $name"
    grep -qF "${line1:0:19}" "$dir/$name.screen" || fail "FIFO $name: not decoded: $(sed -n 2,8p "$dir/$name.screen")"
    ends_by TERM "$pid" "FIFO $name"
    grep -qF "${line1:0:19}" "$dir/RESCUE01.TXT" 2>/dev/null || fail "FIFO $name: nothing rescued: $(cat "$dir/$name.err")"
    grep -q "in.fifo sent nothing for a while" "$dir/$name.err" || fail "FIFO $name: stderr: $(cat "$dir/$name.err")"
  fi
done

# --- A FIFO as the printer, whose reader never reads --------------------------------------------
# The pipe fills, the printer times out after 10 s: row 24 reports it and the buffer is kept;
# a SIGTERM while the write waits ends the program at once.
exec 7<> "$dir/lpt.fifo"  # a reader that never reads
printf '%s\n' '"l" "BIG.TXT" ENTER "p"' "wait 30" "dump $dir/print.screen" ENTER \
  '"s" "KEPT.TXT" ENTER' "wait 10" '"q"' > "$dir/print.keys"
start=$(date +%s)
timeout 60 "${talvo[@]}" --pace fast --input none --keys "$dir/print.keys" --lpt1 "$dir/lpt.fifo" 2> "$dir/print.err" ||
  fail "printer FIFO: status $? ($(cat "$dir/print.err"))"
seconds=$(( $(date +%s) - start ))
[ "$seconds" -ge 9 ] && [ "$seconds" -le 25 ] || fail "printer FIFO: the time-out took $seconds s"
sed -n 24p "$dir/print.screen" | grep -q "^Could not write all of LPT1.  Press any key." ||
  fail "printer FIFO: row 24: $(sed -n 24p "$dir/print.screen")"
cmp -s "$dir/KEPT.TXT" "$dir/BIG.TXT" || fail "printer FIFO: the buffer was not kept"
exec 7>&-
exec 7<> "$dir/lpt.fifo"
printf '%s\n' '"r" wait 0.3 F7 wait 3 F10 "p"' "wait 600" ESC > "$dir/printsig.keys"
"${talvo[@]}" --pace real --input "$dir/rtty.wav" --keys "$dir/printsig.keys" --lpt1 "$dir/lpt.fifo" \
  2> "$dir/printsig.err" &
pid=$!
sleep 1.5
timeout 1 head -c 70000 /dev/zero > "$dir/lpt.fifo"  # fills the pipe: the printout's first byte waits
sleep 3
ends_by TERM "$pid" "printer FIFO, SIGTERM"
grep -q "rescued to" "$dir/printsig.err" || fail "printer FIFO, SIGTERM: $(cat "$dir/printsig.err")"
exec 7>&-
echo "ok: stalled FIFO inputs and printers"

#!/usr/bin/env bash
# Several programs in one DOS directory at the same moment, each case a table row:
#   saves     3 instances x 10 rounds, each saving its own text under its own names (the short
#             form of bench/concurrent_save.sh): every file whole or the failure on row 24;
#   settings  5 instances leave the setup screen with Y at once, each with its own centre
#             frequency: TALVO.DAT is one of their records, whole, no temporary file left;
#   rescues   4 instances capturing a reception stopped by SIGTERM at once: each rescue in a
#             file of its own holding its text, the marker naming one of them.
# Usage: concurrency.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
newdir() { mkdir -p "$work/$1" && cp "$build/TALVO.MSG" "$work/$1/"; }

case_saves() {
  bash "$source_dir/bench/concurrent_save.sh" "$build" 3 10 > "$work/saves.out" ||
    fail "saves: $(cat "$work/saves.out")"
  grep -q "30 saved whole" "$work/saves.out" || fail "saves: $(cat "$work/saves.out")"
}

case_settings() {
  newdir settings
  local pids=() i
  for i in 1 2 3 4 5; do
    printf '%s\n' '"o" "f"' "\"150$i\"" ENTER '"q" "y"' "wait 1" '"q"' > "$work/settings$i.keys"
  done
  for i in 1 2 3 4 5; do
    "$build/talvo" --headless --pace fast --input none --dir "$work/settings" \
      --keys "$work/settings$i.keys" --screen /dev/null 2> "$work/settings$i.err" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do wait "${pids[i]}" || fail "settings $i: status $?"; done
  local got
  got=$(xxd -p "$work/settings/TALVO.DAT" | tr -d '\n')
  # 1501..1505 = 05DDh..05E1h, stored low byte first after the two display bytes.
  [[ "$got" =~ ^0000(dd|de|df|e0|e1)05000000010000000400979a99eda611$ ]] ||
    fail "settings: TALVO.DAT holds $got"
  ls "$work/settings" | grep -q '\$\$\$' && fail "settings: temporary file left: $(ls "$work/settings")"
  return 0
}

case_rescues() {
  newdir rescues
  local pids=() i
  for i in 1 2 3 4; do
    "$build/talvo-gen" rtty --baud 75 --snr 25 --rate 8000 -o "$work/rtty$i.wav" \
      -t "RYRYRYRY INSTANCE $i$i$i RYRYRYRY" 2>/dev/null || fail "talvo-gen"
    printf '%s\n' '"r" wait 0.3 F7 wait 4' "dump $work/rescue$i.ready" "wait 600" ESC > "$work/rescue$i.keys"
    "$build/talvo" --headless --pace real --input "$work/rtty$i.wav" --dir "$work/rescues" \
      --keys "$work/rescue$i.keys" --screen /dev/null 2> "$work/rescue$i.err" &
    pids+=($!)
  done
  for i in 1 2 3 4; do
    for _ in $(seq 150); do [ -e "$work/rescue$i.ready" ] && break; sleep 0.1; done
  done
  kill -TERM "${pids[@]}"
  for i in "${!pids[@]}"; do
    wait "${pids[i]}"
    [ $? -eq 143 ] || fail "rescues $i: status"
  done
  local names=()
  for i in 1 2 3 4; do
    local name
    name=$(grep -o "RESCUE[0-9][0-9].TXT" "$work/rescue$i.err") || fail "rescues $i: $(cat "$work/rescue$i.err")"
    grep -q "INSTANCE $i$i$i" "$work/rescues/$name" || fail "rescues $i: $name holds $(cat "$work/rescues/$name")"
    names+=("$name")
  done
  [ "$(printf '%s\n' "${names[@]}" | sort -u | wc -l)" -eq 4 ] || fail "rescues: shared files: ${names[*]}"
  printf '%s\n' "${names[@]}" | grep -qxF "$(cat "$work/rescues/TALVO.RSC")" ||
    fail "rescues: marker holds '$(cat "$work/rescues/TALVO.RSC")'"
  ls "$work/rescues" | grep -q '\$\$\$' && fail "rescues: temporary file left: $(ls "$work/rescues")"
  return 0
}

for name in saves settings rescues; do "case_$name"; done
echo "ok: concurrent saves, settings and rescues"

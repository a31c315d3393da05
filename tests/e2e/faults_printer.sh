#!/usr/bin/env bash
# The printer target failing in the middle of a printout: a print command that ends early (with
# status 0 after part of the printout, with status 3 at once, after part of a printout larger
# than a pipe holds), one that never reads, and a file on a full disk (/dev/full). Printing the
# capture buffer (P) says "Could not write all of LPT1." and the buffer is kept whole (saved
# afterwards); printer echo (F6) under the FSK receive screen goes off and reception goes on.
# Usage: faults_printer.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/rtty_fixture.sh" "$@"
# 1500 lines of 78 characters and CR LF: 120000 bytes, more than a pipe holds.
for i in $(seq 1500); do printf '%078d\r\n' 0; done | tr 0 X > "$dir/BIG.TXT"
row() { sed -n "$2p" "$dir/$1" | sed 's/ *$//'; }
run() {  # run KEYS-FILE LPT1-TARGET: a fast-pace run that must end with status 0
  timeout 120 "$build/talvo" --headless --pace fast --input "$dir/rtty.wav" --dir "$dir" --keys "$1" \
    --screen /dev/null --front-end=off --lpt1 "$2" 2> "$dir/err" || fail "$2: status $? ($(cat "$dir/err"))"
}

# P: print the capture buffer (received text, or BIG.TXT loaded), then save it.
printf '%s\n' '"r"' "wait 0.3" F7 "wait 11" F10 '"p"' "wait 1" "dump $dir/print.txt" ENTER \
  '"s"' '"KEPT.TXT"' ENTER "wait 1" '"q"' '"y"' > "$dir/received.keys"
printf '%s\n' '"l"' '"BIG.TXT"' ENTER '"p"' "wait 1" "dump $dir/print.txt" ENTER \
  '"s"' '"KEPT.TXT"' ENTER "wait 10" '"q"' '"y"' > "$dir/big.keys"
cases=(
  "received|/dev/full"
  "received||exit 3"
  "received||head -c 20 > $dir/got"
  "received||sleep 1"
  "big||head -c 1000 > $dir/got"
)
for entry in "${cases[@]}"; do
  keys=${entry%%|*} target=${entry#*|}
  rm -f "$dir/KEPT.TXT" "$dir/print.txt"
  run "$dir/$keys.keys" "$target"
  [ "$(row print.txt 24)" = "Could not write all of LPT1.  Press any key." ] ||
    fail "$target: row 24 says: $(row print.txt 24)"
  if [ "$keys" = big ]; then
    cmp -s "$dir/KEPT.TXT" "$dir/BIG.TXT" || fail "$target: the buffer was not kept whole"
  else
    grep -qF "$line1" "$dir/KEPT.TXT" && grep -qF "$line2" "$dir/KEPT.TXT" ||
      fail "$target: the buffer was not kept: $(cat "$dir/KEPT.TXT")"
  fi
done
[ "$(stat -c %s "$dir/got")" -eq 1000 ] || fail "head -c 1000 got $(stat -c %s "$dir/got") bytes"
# A command that reads it all: no message.
run "$dir/received.keys" "|cat > $dir/got"
row print.txt 24 | grep -q "Could not" && fail "cat: row 24 says: $(row print.txt 24)"
cmp -s <(head -c "$(stat -c %s "$dir/KEPT.TXT")" "$dir/got") "$dir/KEPT.TXT" || fail "cat: the printout differs"

# F6: printer echo under the FSK receive screen into a failing target. In real pace, as at a
# receiver: a command that ends early has ended by the time the next characters come (in fast
# pace the whole reception could fit into the pipe before the command even started). The
# three run side by side.
targets=(/dev/full "|head -c 20 > /dev/null" "|exit 3")
pids=()
for k in "${!targets[@]}"; do
  printf '%s\n' '"r"' "wait 0.3" F6 "wait 11" "dump $dir/echo$k.txt" F10 '"q"' > "$dir/echo$k.keys"
  timeout 60 "$build/talvo" --headless --pace real --input "$dir/rtty.wav" --dir "$dir" --keys "$dir/echo$k.keys" \
    --screen /dev/null --front-end=off --lpt1 "${targets[k]}" 2> "$dir/echo$k.err" &
  pids+=($!)
done
for k in "${!targets[@]}"; do
  target=${targets[k]}
  wait "${pids[k]}" || fail "echo into $target: status $? ($(cat "$dir/echo$k.err"))"
  row "echo$k.txt" 25 | grep -q "6Prt off7" || fail "echo into $target: F6 label: $(row "echo$k.txt" 25)"
  sed -n '2,24p' "$dir/echo$k.txt" | sed 's/ *$//' | grep -qxF "$line2" ||
    fail "echo into $target: reception did not go on"
done
echo "ok: failing printer targets"

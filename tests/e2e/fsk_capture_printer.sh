#!/usr/bin/env bash
# The character sink end to end on the FSK receive screen: a capture buffer that runs full
# (one block, filled by a loaded file, then by received text) shows "Full!" on the F7 label and
# keeps exactly 32511 characters; printer echo (F6) reaches LPT1's host file, and a printer
# that cannot be written switches the echo off. The receiver filter is off, so that the text
# arrives whole from its first character.
set -u
source "$(dirname "$0")/lib/rtty_fixture.sh" "$@"
run() {  # KEYS-FILE EXTRA-OPTIONS...
  local keys="$1"
  shift
  run_talvo --input "$dir/rtty.wav" --dir "$dir" --keys "$keys" \
    --screen /dev/null --front-end=off "$@"
}

# 406 lines of 78 characters and CR LF: 32480 bytes, 31 short of a full block.
for i in $(seq 406); do printf '%078d\r\n' 0; done | tr 0 X > "$dir/BIG.TXT"
printf '%s\n' '"l"' '"BIG.TXT"' ENTER "dump $dir/menu.txt" '"r"' "wait 0.3" F7 "wait 11" \
  "dump $dir/full.txt" F10 '"s"' '"OUT.TXT"' ENTER "wait 5" '"q"' > "$dir/full.keys"
# 90 KB of DOS memory: room for one capture block beside the message text.
run "$dir/full.keys" --memory 90K || fail "capture run ended with status $?"
grep -q "32480 bytes used of   32512 bytes" "$dir/menu.txt" || fail "memory line: $(tail -1 "$dir/menu.txt")"
sed -n 25p "$dir/full.txt" | grep -q "7Full!  8" || fail "F7 label: $(sed -n 25p "$dir/full.txt")"
grep -qxF "$line2" <(sed -n '2,24p' "$dir/full.txt" | sed 's/ *$//') ||
  fail "reception did not go on after the buffer ran full"
[ "$(stat -c %s "$dir/OUT.TXT")" -eq 32511 ] || fail "saved $(stat -c %s "$dir/OUT.TXT") bytes"
[ "$(tail -c 31 "$dir/OUT.TXT")" = "${line1:0:31}" ] ||
  fail "buffer ends with '$(tail -c 31 "$dir/OUT.TXT")'"

# Printer echo into LPT1's default host file, LPT1.PRN in the DOS directory.
printf '%s\n' '"r"' "wait 0.3" F6 "wait 11" "dump $dir/echo.txt" F10 '"q"' > "$dir/echo.keys"
run "$dir/echo.keys" || fail "echo run ended with status $?"
printf '%s\r\n%s\r\n' "$line1" "$line2" > "$dir/expected.txt"
cmp -s "$dir/LPT1.PRN" "$dir/expected.txt" || fail "LPT1.PRN: $(od -c "$dir/LPT1.PRN" | head -5)"
sed -n 25p "$dir/echo.txt" | grep -q "6Prt on 7" || fail "F6 label: $(sed -n 25p "$dir/echo.txt")"

# A printer that takes nothing: the first character times out and the echo goes off.
run "$dir/echo.keys" --lpt1 none || fail "time-out run ended with status $?"
sed -n 25p "$dir/echo.txt" | grep -q "6Prt off7" || fail "F6 label: $(sed -n 25p "$dir/echo.txt")"
grep -qxF "$line1" <(sed -n '2,24p' "$dir/echo.txt" | sed 's/ *$//') ||
  fail "reception did not go on after the printer timed out"
echo "fsk_capture_printer: ok"

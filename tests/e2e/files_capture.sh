#!/usr/bin/env bash
# The capture buffer's road through the files, headless and fast-paced: receive RTTY with
# capture on, save it, clear the buffer, load the file back by another spelling of its name,
# page it in the viewer, print it on LPT1 (with the form feed) and on LPT2 (without).
set -u
source "$(dirname "$0")/lib/rtty_fixture.sh" "$@"
mkdir "$dir/LOGS"

# A key given while a save or printout runs stops it, so each one gets time to finish first.
cat > "$dir/keys" <<EOF
"r" wait 0.3 F7 wait 11 F10
dump $dir/captured.txt
"s" "C:\\Logs\\RX.TXT" ENTER wait 0.5
dump $dir/saved.txt
"e"
dump $dir/cleared.txt
"l" "logs\\rx.txt" ENTER
dump $dir/loaded.txt
"v"
dump $dir/viewer.txt
ESC
"p" wait 0.5
"o" "p" "q" "n"
"p" wait 0.5
"q"
EOF
run_talvo --input "$dir/rtty.wav" --dir "$dir" --keys "$dir/keys" \
  --screen "$dir/end.txt"
status=$?
[ "$status" -eq 0 ] || fail "talvo ended with status $status (3: the keys ran out)"

used() { sed -n '25p' "$dir/$1.txt" | sed 's/^Capture buffer: *\([0-9]*\) bytes used.*/\1/'; }
[ "$(used captured)" -gt 70 ] || fail "nothing captured: $(sed -n 25p "$dir/captured.txt")"
saved="$dir/LOGS/RX.TXT"
[ -f "$saved" ] || fail "RX.TXT not saved in LOGS: $(ls "$dir/LOGS")"
[ "$(stat -c %s "$saved")" -eq "$(used captured)" ] || fail "saved size differs from the buffer"
tr -d '\r' < "$saved" | grep -qxF "$line1" || fail "saved text lacks '$line1': $(cat -A "$saved")"
tr -d '\r' < "$saved" | grep -qxF "$line2" || fail "saved text lacks '$line2'"
[ "$(used saved)" = "$(used captured)" ] || fail "saving changed the buffer"
[ "$(used cleared)" = "0" ] || fail "the clear command did not empty the buffer"
[ "$(used loaded)" = "$(used captured)" ] || fail "loaded $(used loaded) of $(used captured) bytes"

# The viewer: the text from row 1, the end status on row 25.
grep -qxF "$line1" <(sed 's/ *$//' "$dir/viewer.txt") || fail "viewer lacks '$line1'"
sed -n 25p "$dir/viewer.txt" | grep -q "End of buffer" || fail "viewer status: $(sed -n 25p "$dir/viewer.txt")"

# Printouts: LPT1 gets the text and a form feed, LPT2 (after setup option P) the text alone.
[ -f "$dir/LPT1.PRN" ] || fail "nothing printed on LPT1"
cmp -s <(cat "$saved"; printf '\f') "$dir/LPT1.PRN" || fail "LPT1 printout differs: $(od -c "$dir/LPT1.PRN" | tail -3)"
cmp -s "$saved" "$dir/LPT2.PRN" || fail "LPT2 printout differs"
ls "$dir/LOGS" | grep -q '\$' && fail "a temporary file was left: $(ls "$dir/LOGS")"
echo "ok: captured, saved, cleared, loaded, viewed and printed $(used captured) bytes"

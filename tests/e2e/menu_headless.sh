#!/usr/bin/env bash
# The real program, headless and fast-paced, driven through the main menu by a key script.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

# A script that runs out at the menu ends the run with status 3 and writes the screen.
printf '# look at the menu, then stop\nwait 0.2\n' > "$dir/keys1"
run_talvo --input none --dir "$dir" --keys "$dir/keys1" \
  --screen "$dir/screen1.txt"
status=$?
[ "$status" -eq 3 ] || fail "expected status 3 when the keys run out, got $status"
[ "$(wc -l < "$dir/screen1.txt")" -eq 25 ] || fail "screen dump must have 25 lines"
grep -q "TALVO" "$dir/screen1.txt" || fail "menu title missing from the dump"
grep -q "Command:" "$dir/screen1.txt" || fail "command prompt missing"

# First start creates TALVO.DAT with the default record.
expected="0000b004000000010000000400979a99eda611"
actual="$(od -An -tx1 -v "$dir/TALVO.DAT" | tr -d ' \n')"
[ "$actual" = "$(echo "$expected" | tr -d ' ')" ] || fail "TALVO.DAT holds $actual"

# Enter a working path, look at it, quit with Q: exit code 0.
printf '"w" "C:\\DATA" ENTER\ndump %s\n"q"\n' "$dir/screen2.txt" > "$dir/keys2"
run_talvo --input none --dir "$dir" --keys "$dir/keys2"
status=$?
[ "$status" -eq 0 ] || fail "quit must end with status 0, got $status"
grep -q 'C:\\DATA\\\]' "$dir/screen2.txt" || fail "working path not shown as C:\\DATA\\"

# A missing message file: the fatal message and exit status 1.
rm "$dir/TALVO.MSG"
out="$(run_talvo --input none --dir "$dir" --screen "$dir/screen3.txt" 2>&1)"
status=$?
[ "$status" -eq 1 ] || fail "missing TALVO.MSG must end with status 1, got $status"
grep -q "ERROR 9999. Cannot find menu file: TALVO.MSG" "$dir/screen3.txt" <(echo "$out") ||
  fail "fatal message not shown"

# Unknown options and bad values: a usage line and status 2.
"$build/talvo" --no-such-option >/dev/null 2>&1
[ $? -eq 2 ] || fail "unknown option must give status 2"
"$build/talvo" --pace sometimes >/dev/null 2>&1
[ $? -eq 2 ] || fail "bad --pace value must give status 2"
echo "menu_headless: ok"

#!/usr/bin/env bash
# The setup screen, headless: every option cycled, entries typed (one refused), the settings
# saved and read back by the next start. Then saves to a full file system: a small tmpfs
# mounted inside a private mount namespace (skipped where namespaces are not allowed).
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
# KEEP=1 keeps the folder with the dumps for a look afterwards.
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
[ -n "${KEEP:-}" ] && echo "files in $dir"
cp "$build/TALVO.MSG" "$dir/"
row() { sed -n "${2}p" "$dir/$1.txt" | sed 's/ *$//'; }
bytes() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# --- Setup ---
# A five times (back to 0), D six times (back to 0), C (COM2, line 3), P (LPT2), F 1500,
# I 9 (refused: lines 2..7 only), T typed as the default, then leave and save.
cat > "$dir/setup.keys" <<EOF
"o"
dump $dir/setup0.txt
"aaaaa" "dddddd" "c" "p" "f" "1500" ENTER "i" "9" ENTER "t" "4772726.8" ENTER
dump $dir/setup1.txt
"q" "x" "y"
"o"
dump $dir/setup2.txt
"q" "n" "q"
EOF
run_talvo --input none --dir "$dir" --keys "$dir/setup.keys" \
  --screen "$dir/setup.end.txt"
status=$?
[ "$status" -eq 0 ] || fail "setup run ended with status $status"
[ "$(row setup0 13)" = "[T] Timer clock, Hz .............. [ 4772727]" ] || fail "timer clock row: $(row setup0 13)"
[ "$(row setup1 7)" = "[A] Display adapter .............. CGA colour" ] || fail "adapter: $(row setup1 7)"
[ "$(row setup1 8)" = "[D] Display option ............... blue background" ] || fail "option: $(row setup1 8)"
[ "$(row setup1 9)" = "[C] Serial port, COM ............. [2]" ] || fail "port: $(row setup1 9)"
[ "$(row setup1 10)" = "[I] Interrupt line, IRQ .......... [3]" ] || fail "line 9 not refused: $(row setup1 10)"
[ "$(row setup1 11)" = "[P] Printer port, LPT ............ [2]" ] || fail "printer: $(row setup1 11)"
[ "$(row setup1 12)" = "[F] Audio centre frequency, Hz ... [1500]" ] || fail "frequency: $(row setup1 12)"
expected="0000dc05000000020001000300979a99eda611"
[ "$(bytes "$dir/TALVO.DAT")" = "$expected" ] || fail "TALVO.DAT holds $(bytes "$dir/TALVO.DAT")"
[ "$(row setup2 12)" = "[F] Audio centre frequency, Hz ... [1500]" ] || fail "not kept in memory: $(row setup2 12)"

# The next start reads the saved settings.
printf '"o"\ndump %s\n"q" "n" "q"\n' "$dir/setup3.txt" > "$dir/again.keys"
run_talvo --input none --dir "$dir" --keys "$dir/again.keys" \
  --screen /dev/null || fail "second start"
[ "$(row setup3 9)" = "[C] Serial port, COM ............. [2]" ] || fail "saved port not read back: $(row setup3 9)"

# --- A full file system ---
if ! unshare -m true 2>/dev/null; then
  skip "full file system part: no mount namespace here (setup screen: ok)"
fi
mkdir "$dir/SMALL" "$dir/after"
head -c 33000 /dev/urandom | od -An -tx1 -w38 | sed "s/$/\r/" > "$dir/BIG.TXT"  # ~100 KB of lines
printf 'the old text\r\n' > "$dir/old.txt"
# A save spends one key check (50 microseconds of machine time) on every character, and a key
# given meanwhile would stop it: the waits let the 100 KB go through first.
cat > "$dir/full.keys" <<EOF
"l" "BIG.TXT" ENTER
"s" "small\\old.txt" ENTER wait 20
dump $dir/full1.txt
ENTER
"s" "SMALL\\NEW.TXT" ENTER wait 20
dump $dir/full2.txt
ENTER "q"
EOF
unshare -m bash -c '
  set -e
  mount -t tmpfs -o size=64k talvo-full "$1/SMALL"
  cp "$1/old.txt" "$1/SMALL/OLD.TXT"
  "$2/talvo" --headless --pace fast --input none --dir "$1" --keys "$1/full.keys" --screen "$1/full.end.txt"
  ls -A "$1/SMALL" > "$1/after/names"
  cp "$1/SMALL/OLD.TXT" "$1/after/OLD.TXT"
' full "$dir" "$build"
status=$?
[ "$status" -eq 0 ] || fail "full file system run ended with status $status"
[ "$(row full1 24)" = "Could not write all of small\\old.txt.  Press any key." ] ||
  fail "no report of the failed save: $(row full1 24)"
[ "$(row full2 24)" = "Could not write all of SMALL\\NEW.TXT.  Press any key." ] ||
  fail "no report of the failed new file: $(row full2 24)"
cmp -s "$dir/old.txt" "$dir/after/OLD.TXT" || fail "the old file was changed: $(head -c 80 "$dir/after/OLD.TXT")"
[ "$(cat "$dir/after/names")" = "OLD.TXT" ] || fail "files left on the full disk: $(cat "$dir/after/names")"
echo "ok: setup screen; saves to a full file system reported, the old file kept"

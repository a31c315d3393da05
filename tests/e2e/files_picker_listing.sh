#!/usr/bin/env bash
# The file picker and the directory listing on host folders, headless and fast-paced:
# 65 files (a page of 60 and one of 5, Space, the beep), a long host name reached through its
# 8.3 alias, listings of 21 and 22 entries with their pauses.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

mkdir "$dir/pick" "$dir/L21" "$dir/L22" "$dir/pick/subdir"
for i in $(seq -w 1 64); do printf 'file %s\r\n' "$i" > "$dir/pick/f$i.txt"; done
printf 'reached by its alias\r\n' > "$dir/pick/zz long host name.text"
for i in $(seq -w 1 19); do printf '%s' "$i" > "$dir/L21/F$i.DAT"; done
for i in $(seq -w 1 20); do printf '%s' "$i" > "$dir/L22/F$i.DAT"; done

run() {  # run NAME: keys from NAME.keys; status 0 expected
  run_talvo --input none --dir "$dir" --keys "$dir/$1.keys" \
    --screen "$dir/$1.end.txt" > "$dir/$1.out" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || fail "$1: talvo ended with status $status"
}
row() { sed -n "${2}p" "$dir/$1.txt" | sed 's/ *$//'; }
# A listing line: 9 blanks, the name in a field of 14, the size or <DIR> in 20 columns.
entry() { printf '%9s%-14s%20s' '' "$1" "$2"; }

# The picker: page 1, Space, page 2, Space (a beep, back to the menu); then again: Down, Right
# and Enter load the 22nd name, F22.TXT.
cat > "$dir/picker.keys" <<EOF
"w" "Pick" ENTER
"l" ENTER
dump $dir/page1.txt
" "
dump $dir/page2.txt
" "
dump $dir/closed.txt
"l" ENTER DOWN RIGHT ENTER
"v"
dump $dir/view22.txt
ESC
"l" "c:\\pick\\zzlong~1.tex" ENTER
"v"
dump $dir/viewalias.txt
ESC "q"
EOF
run picker
row page1 1 | grep -qF 'Directory of Pick\*.*' || fail "page 1 header: $(row page1 1)"
[ "$(row page1 3)" = "$(printf '%21s%17s%17s' F01.TXT F21.TXT F41.TXT)" ] || fail "page 1 row 3: $(row page1 3)"
[ "$(row page1 22)" = "$(printf '%21s%17s%17s' F20.TXT F40.TXT F60.TXT)" ] || fail "page 1 row 22: $(row page1 22)"
grep -q SUBDIR "$dir/page1.txt" && fail "a folder was offered"
[ "$(row page2 3)" = "$(printf '%21s' F61.TXT)" ] || fail "page 2 row 3: $(row page2 3)"
[ "$(row page2 7)" = "$(printf '%21s' ZZLONG~1.TEX)" ] || fail "page 2 row 7: $(row page2 7)"
[ -z "$(row page2 8)" ] || fail "page 2 holds more than 5 names"
grep -q "Command:" "$dir/closed.txt" || fail "Space on the last page did not close the picker"
[ "$(row view22 1)" = "file 22" ] || fail "Down, Right, Enter loaded: $(row view22 1)"
[ "$(row viewalias 1)" = "reached by its alias" ] || fail "alias load: $(row viewalias 1)"

# The listing: 19 files and "." ".." make 21 entries, a full first screen; 22 entries put the
# 22nd on the next screen.
cat > "$dir/listing.keys" <<EOF
"w" "L21" ENTER "d"
dump $dir/l21a.txt
" "
dump $dir/l21b.txt
" " "w" "l22" ENTER "d" " "
dump $dir/l22b.txt
" " "q"
EOF
run listing
[ "$(row l21a 3)" = "$(entry . "<DIR>")" ] || fail "l21 row 3: $(row l21a 3)"
[ "$(row l21a 23)" = "$(entry F19.DAT 2)" ] || fail "l21 row 23: $(row l21a 23)"
[ -z "$(row l21a 24)" ] || fail "l21 row 24 not empty"
row l21a 25 | grep -q "Press any key" || fail "l21: no pause after 21 entries"
row l21b 1 | grep -q "Press any key" || fail "l21: final message not alone: $(row l21b 1)"
[ "$(row l22b 1)" = "$(entry F20.DAT 2)" ] || fail "l22 row 1: $(row l22b 1)"
row l22b 2 | grep -q "Press any key" || fail "l22 row 2: $(row l22b 2)"
echo "ok: picker pages 60 + 5, alias load, listings of 21 and 22 entries"

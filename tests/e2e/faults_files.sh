#!/usr/bin/env bash
# Damaged and unusable files: TALVO.MSG missing, too short, a directory, cut in its text block or
# with offsets pointing anywhere; TALVO.DAT missing, short, full of 0FFh bytes, longer than its
# record or a directory; --keys and --screen paths that cannot be used (an endless device, a
# script over 16 MB, a directory, a FIFO as the screen); a text file larger than the capture
# buffer (cut, row 24 says how much was loaded); a read-only DOS directory (saving is
# refused and reported, the text stays unsaved, and a signal rescues it outside the directory)
# and a full one for the rescue.
# The read-only and full directories are tmpfs mounts inside a private mount namespace (tests
# run as root, which ignores permissions); skipped where namespaces are not allowed.
# Usage: faults_files.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
msg="$build/TALVO.MSG"

# talvo NAME [OPTIONS...]: a headless run in $work/NAME with the keys in $work/NAME.keys;
# the screen at the end in $work/NAME.screen, stdout in .out, status in $status.
talvo() {
  local name="$1"
  shift
  timeout 60 "$build/talvo" --headless --pace fast --input none --dir "$work/$name" \
    --keys "$work/$name.keys" --screen "$work/$name.screen" "$@" > "$work/$name.out" 2> "$work/$name.err"
  status=$?
}
setup() {  # setup NAME KEYS...: a fresh DOS directory with the built TALVO.MSG
  local name="$1"
  shift
  mkdir -p "$work/$name"
  cp "$msg" "$work/$name/TALVO.MSG"
  printf '%s\n' "$@" > "$work/$name.keys"
}

# --- TALVO.MSG ---------------------------------------------------------------------------------
# Missing, shorter than its 512-byte index, a directory: the program ends at once with the error
# on its terminal and exit status 1.
for kind in missing short directory; do
  setup "msg_$kind" '"q"'
  case "$kind" in
    missing) rm "$work/msg_$kind/TALVO.MSG" ;;
    short) head -c 300 "$msg" > "$work/msg_$kind/TALVO.MSG" ;;
    directory) rm "$work/msg_$kind/TALVO.MSG" && mkdir "$work/msg_$kind/TALVO.MSG" ;;
  esac
  talvo "msg_$kind"
  [ "$status" -eq 1 ] || fail "TALVO.MSG $kind: status $status"
  grep -q "^ERROR 9999. Cannot find menu file: TALVO.MSG" "$work/msg_$kind.out" ||
    fail "TALVO.MSG $kind: output: $(cat "$work/msg_$kind.out" "$work/msg_$kind.err")"
done

# Cut in the middle of its text block: the messages that arrived are shown, the rest read as
# empty texts; the menu still works while its key list (message 126) arrived.
size=$(stat -c %s "$msg")
setup msg_cut "dump $work/msg_cut.menu" '"q"'
head -c $(( size - 200 )) "$msg" > "$work/msg_cut/TALVO.MSG"
talvo msg_cut
[ "$status" -eq 0 ] || fail "TALVO.MSG cut: status $status ($(cat "$work/msg_cut.err"))"
grep -q "Command:" "$work/msg_cut.menu" || fail "TALVO.MSG cut: the menu lost its early texts"

# Only the index, its offsets anywhere: every message is empty, no key of the menu works (its
# key list is empty), the program neither crashes nor reads outside the block; the script ends.
setup msg_index_only "dump $work/msg_index_only.menu" '"q"'
head -c 512 /dev/urandom > "$work/msg_index_only/TALVO.MSG"
talvo msg_index_only
[ "$status" -eq 3 ] || fail "TALVO.MSG index only: status $status, not 3 (script ended)"
[ -z "$(tr -d ' \n' < "$work/msg_index_only.menu" | tr -d '0-9]')" ] ||
  fail "TALVO.MSG index only: texts on the screen: $(cat "$work/msg_index_only.menu")"

# Random text block behind the real index: texts are garbage, nothing breaks.
setup msg_garbage '"q"' '"y"'
{ head -c 512 "$msg"; head -c $(( size - 512 )) /dev/urandom; } > "$work/msg_garbage/TALVO.MSG"
talvo msg_garbage
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || fail "TALVO.MSG garbage: status $status"

# --- TALVO.DAT ---------------------------------------------------------------------------------
# Missing: created with the default record.
setup dat_missing '"q"'
talvo dat_missing
[ "$status" -eq 0 ] || fail "TALVO.DAT missing: status $status"
[ "$(xxd -p "$work/dat_missing/TALVO.DAT")" = 0000b004000000010000000400979a99eda611 ] ||
  fail "TALVO.DAT missing: created as $(xxd -p "$work/dat_missing/TALVO.DAT")"

# Damaged: the menu's row 3 says what was repaired for this run; the file stays as it was.
dat_case() {  # dat_case NAME EXPECTED_ROW3_PART: TALVO.DAT already in place
  local name="$1" want="$2"
  local before
  before=$(xxd -p "$work/$name/TALVO.DAT" 2>/dev/null | tr -d '\n')
  talvo "$name"
  [ "$status" -eq 0 ] || fail "TALVO.DAT $name: status $status ($(cat "$work/$name.err"))"
  sed -n 3p "$work/$name.menu" | grep -qF -- "$want" ||
    fail "TALVO.DAT $name: row 3: '$(sed -n 3p "$work/$name.menu")', wanted '$want'"
  [ "$(xxd -p "$work/$name/TALVO.DAT" 2>/dev/null | tr -d '\n')" = "$before" ] ||
    fail "TALVO.DAT $name: the file was changed"
}
setup dat_short "dump $work/dat_short.menu" '"q"'
printf '\0\0\260\4\0' > "$work/dat_short/TALVO.DAT"
dat_case dat_short "Settings repaired for this run: 5 of 19 bytes, rest default"
setup dat_ff "dump $work/dat_ff.menu" '"q"'
head -c 19 /dev/zero | tr '\0' '\377' > "$work/dat_ff/TALVO.DAT"
dat_case dat_ff "Settings repaired for this run:"
setup dat_long "dump $work/dat_long.menu" '"q"'
{ cat "$work/dat_missing/TALVO.DAT"; echo "TRAILING BYTES"; } > "$work/dat_long/TALVO.DAT"
dat_case dat_long "                    "
# A directory in its place: the defaults hold for the run, row 3 says the file could not be
# made, and saving from the setup screen reports that the file could not be written.
setup dat_dir "dump $work/dat_dir.menu" '"o"' "wait 0.2" '"q"' '"y"' "dump $work/dat_dir.saved" ESC '"q"'
mkdir "$work/dat_dir/TALVO.DAT"
talvo dat_dir
[ "$status" -eq 0 ] || fail "TALVO.DAT directory: status $status ($(cat "$work/dat_dir.err"))"
sed -n 3p "$work/dat_dir.menu" | grep -q "^Could not write the settings file TALVO.DAT. *$" ||
  fail "TALVO.DAT directory: row 3: $(sed -n 3p "$work/dat_dir.menu")"
sed -n 24p "$work/dat_dir.saved" | grep -q "Could not write the settings file TALVO.DAT" ||
  fail "TALVO.DAT directory: save: $(sed -n 24p "$work/dat_dir.saved")"

# --- Unusable --keys and --screen paths ---------------------------------------------------------
# Each a usage error before anything starts: one line naming the reason, status 2, in a
# fraction of the time /dev/zero would take to fill the memory.
setup paths '"q"'
mkfifo "$work/paths.fifo"
head -c $(( 16 * 1024 * 1024 + 1 )) /dev/zero | tr '\0' ' ' > "$work/paths.huge"
# cases: what | --keys | --screen | the reason stderr gives
path_cases=(
  "endless device as --keys|/dev/zero|$work/paths.screen|larger than 16 MB"
  "script over 16 MB|$work/paths.huge|$work/paths.screen|larger than 16 MB"
  "directory as --keys|$work|$work/paths.screen|it is a directory"
  "directory as --screen|$work/paths.keys|$work|it is a directory"
  "FIFO as --screen|$work/paths.keys|$work/paths.fifo|it is a FIFO"
)
for entry in "${path_cases[@]}"; do
  IFS='|' read -r what keys screen reason <<< "$entry"
  timeout 20 "$build/talvo" --headless --pace fast --input none --dir "$work/paths" --keys "$keys" \
    --screen "$screen" > "$work/paths.out" 2> "$work/paths.err"
  status=$?
  [ "$status" -eq 2 ] || fail "$what: status $status ($(cat "$work/paths.err"))"
  grep -q "$reason" "$work/paths.err" || fail "$what: stderr: $(cat "$work/paths.err")"
done
# A key script from a FIFO is read to its end like a file.
(printf '%s\n' "dump $work/paths.fifo.menu" '"q"' > "$work/paths.fifo") &
timeout 20 "$build/talvo" --headless --pace fast --input none --dir "$work/paths" --keys "$work/paths.fifo" \
  --screen /dev/null 2> "$work/paths.err" || fail "key script from a FIFO: status $? ($(cat "$work/paths.err"))"
grep -q "Command:" "$work/paths.fifo.menu" || fail "key script from a FIFO: no menu"

# --- A text file larger than the capture buffer -------------------------------------------------
# With --memory 192K the buffer holds 130048 bytes (130047 of text). A larger file is cut there
# and row 24 says how much was loaded; one that fits says nothing.
# cases: name | lines of 80 bytes | what row 24 shows after the load
load_cases=(
  "over|3000|Buffer full: loaded only 130047 bytes of OVER.TXT.  Press any key."
  "fits|1000|--------------------------------------------------------------------------------"
)
for entry in "${load_cases[@]}"; do
  IFS='|' read -r name lines want <<< "$entry"
  setup "load_$name" "\"l\" \"${name^^}.TXT\" ENTER" "dump $work/load_$name.dump" ENTER '"q"'
  for i in $(seq "$lines"); do printf '%078d\r\n' "$i"; done > "$work/load_$name/${name^^}.TXT"
  talvo "load_$name" --memory 192K
  [ "$status" -eq 0 ] || fail "load $name: status $status ($(cat "$work/load_$name.err"))"
  [ "$(sed -n 24p "$work/load_$name.dump" | sed 's/ *$//')" = "$want" ] ||
    fail "load $name: row 24: $(sed -n 24p "$work/load_$name.dump")"
done

# --- A read-only and a full DOS directory ------------------------------------------------------
if ! unshare -m true 2>/dev/null; then
  skip "read-only and full directory parts: no mount namespace here (damaged files: ok)"
fi
"$build/talvo-gen" rtty --baud 75 --snr 25 --rate 8000 -o "$work/rtty.wav" \
  -t "RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789" 2>/dev/null || fail "talvo-gen"
mkdir -p "$work/ro" "$work/full" "$work/tmp"
cp "$msg" "$work/ro/"
printf '%s\n' '"r" wait 0.3 F7 wait 2.5 F10' '"s" "SAVED.TXT" ENTER' "dump $work/ro.saved" ENTER \
  '"q"' "dump $work/ro.quit" '"n"' "dump $work/ro.ready" "wait 600" ESC > "$work/ro.keys"
cp "$msg" "$work/full/"
printf '%s\n' '"r" wait 0.3 F7 wait 2.5 F10' "dump $work/full.ready" "wait 600" ESC > "$work/full.keys"
# Inside the namespace: the read-only directory, then a full one (a 64 kB tmpfs filled up).
TMPDIR="$work/tmp" unshare -m --propagation private bash -s "$build" "$work" <<'NS'
build="$1" work="$2"
ready() { for _ in $(seq 150); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
mount --bind "$work/ro" "$work/ro" && mount -o remount,bind,ro "$work/ro" || exit 90
"$build/talvo" --headless --pace real --input "$work/rtty.wav" --dir "$work/ro" --keys "$work/ro.keys" \
  --screen /dev/null > /dev/null 2> "$work/ro.err" &
pid=$!
ready "$work/ro.ready" && sleep 0.3
kill -TERM "$pid"
wait "$pid"
echo $? > "$work/ro.status"
mount -t tmpfs -o size=64k talvo-full "$work/full" || exit 91
cp "$work/ro/TALVO.MSG" "$work/full/"
head -c 100000 /dev/zero > "$work/full/FILLER" 2>/dev/null
"$build/talvo" --headless --pace real --input "$work/rtty.wav" --dir "$work/full" --keys "$work/full.keys" \
  --screen /dev/null > /dev/null 2> "$work/full.err" &
pid=$!
ready "$work/full.ready" && sleep 0.3
kill -TERM "$pid"
wait "$pid"
echo $? > "$work/full.status"
ls "$work/full" > "$work/full.list"
NS
ns=$?
[ "$ns" -eq 90 ] && skip "read-only part: bind mounts refused (damaged files: ok)"
[ "$ns" -eq 0 ] || fail "mount namespace part: status $ns"
# Read-only: no TALVO.DAT could be made (the defaults hold), the save is refused on row 24,
# the text stays unsaved (Q asks), and SIGTERM rescues it to the temporary directory.
[ ! -e "$work/ro/TALVO.DAT" ] || fail "read-only: TALVO.DAT was created"
sed -n 24p "$work/ro.saved" | grep -q "SAVED.TXT" || fail "read-only: save not refused: $(sed -n 24p "$work/ro.saved")"
sed -n 5p "$work/ro.quit" | grep -q "unsaved text. Quit anyway" ||
  fail "read-only: quit did not ask about the unsaved text"
[ "$(cat "$work/ro.status")" -eq 143 ] || fail "read-only: status $(cat "$work/ro.status")"
rescued=$(grep -o "rescued to .*" "$work/ro.err" | sed 's/rescued to //')
[ -n "$rescued" ] && [ -s "$rescued" ] || fail "read-only: nothing rescued: $(cat "$work/ro.err")"
case "$rescued" in "$work/tmp/"*) ;; *) fail "read-only: rescued to $rescued, not the temporary directory" ;; esac
# Full: the rescue file does not fit; the text goes to the temporary directory as well.
[ "$(cat "$work/full.status")" -eq 143 ] || fail "full: status $(cat "$work/full.status")"
grep -q "cannot take the rescue file" "$work/full.err" || fail "full: $(cat "$work/full.err")"
rescued=$(grep -o "rescued to .*" "$work/full.err" | sed 's/rescued to //')
[ -s "$rescued" ] || fail "full: nothing rescued"
grep -q RESCUE "$work/full.list" && fail "full: a part of the text was left in the DOS directory: $(cat "$work/full.list")"
echo "ok: damaged files, read-only and full DOS directory"

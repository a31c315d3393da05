#!/usr/bin/env bash
# A recording played again, headless and fast-paced: with --loop the file starts again after a
# second of silence, and the restart key (CTRL-R in a key script, Ctrl-R in a terminal) starts
# it from its beginning; a pipe with --loop plays once, after a one-line note. Also: every line
# of --help fits 80 columns and names --loop and the key.
set -u
source "$(dirname "$0")/lib/common.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
text="RYRY THE QUICK BROWN FOX 0123"
"$build/talvo-gen" rtty --baud 75 --snr 20 -t "$text" -o "$dir/rtty.wav" 2>/dev/null || fail "talvo-gen"

# receive NAME KEYS... -- TALVO OPTIONS...: the FSK screen with the keys, then a dump and F10.
receive() {
  local name="$1"
  shift
  local keys=()
  while [ "$1" != "--" ]; do keys+=("$1"); shift; done
  shift
  printf '%s\n' '"r"' "${keys[@]}" "dump $dir/$name.txt" F10 > "$dir/$name.keys"
  "$build/talvo" --headless --pace fast --dir "$dir" --keys "$dir/$name.keys" --screen /dev/null \
    "$@" 2> "$dir/$name.err"
  [ "$?" -eq 3 ] || fail "$name: talvo ended with status $? ($(cat "$dir/$name.err"))"
}
# How often the text came through on the receive screen.
times() { sed -n '2,24p' "$dir/$1.txt" | tr -d '\n' | grep -oF "$text" | wc -l; }

receive once "wait 14" -- --input "$dir/rtty.wav"
[ "$(times once)" -eq 1 ] || fail "once: the text came $(times once) times: $(sed -n 2p "$dir/once.txt")"
receive loop "wait 14" -- --input "$dir/rtty.wav" --loop
[ "$(times loop)" -eq 2 ] || fail "loop: the text came $(times loop) times: $(sed -n 2p "$dir/loop.txt")"
# The restart key in the middle of the second character group (the receive screen hears the
# audio 0.8 s late, the front end's delay), and again after the end.
receive restart "wait 2.3" CTRL-R "wait 7" CTRL-R "wait 7" -- --input "$dir/rtty.wav"
[ "$(times restart)" -eq 2 ] || fail "restart: the text came $(times restart) times: $(sed -n 2p "$dir/restart.txt")"
# Before the two whole copies: the start of the text, cut where the key was pressed (the
# character on the air then may come out garbled).
line="$(sed -n 2p "$dir/restart.txt")"
cut="${line%%"$text$text"*}"
[ "$cut" != "$line" ] && [ "${#cut}" -lt "${#text}" ] && [[ "$cut" == RYRY* ]] ||
  fail "restart: the key did not start the file from its beginning: $line"
[ -s "$dir/loop.err" ] && fail "loop: a note for a file: $(cat "$dir/loop.err")"

# A pipe ignores --loop and the key, with one line saying so.
sox "$dir/rtty.wav" -t raw -r 8000 -e signed -b 16 - 2>/dev/null > "$dir/rtty.raw" || fail "sox"
cat "$dir/rtty.raw" | receive pipe "wait 14" CTRL-R -- --input - --rate 8000 --loop
[ "$(wc -l < "$dir/pipe.err")" -eq 1 ] && grep -q "standard input is a pipe" "$dir/pipe.err" ||
  fail "pipe: the note is: $(cat "$dir/pipe.err")"
[ "$(times pipe)" -eq 1 ] || fail "pipe: the text came $(times pipe) times"

help="$("$build/talvo" --help)"
wide="$(printf '%s\n' "$help" | awk 'length > 80')"
[ -z "$wide" ] || fail "--help lines wider than 80 columns: $wide"
printf '%s\n' "$help" | grep -q -- "--loop" || fail "--help does not name --loop"
printf '%s\n' "$help" | grep -q "Ctrl-R" || fail "--help does not name the restart key"
echo "replay_input: ok"

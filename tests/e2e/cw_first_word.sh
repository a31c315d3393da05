#!/usr/bin/env bash
# CW from the first word on, headless and fast-paced, with talvo-gen Morse and no preamble: the
# marks the speed measurement takes are decoded once the speed is known, on the screen and in
# the capture. At 12, 20 and 30 wpm; after 0.5, 1 and 2 s of digital silence, clean and in
# noise; with F1 in the middle of the text; and with the receive screen opened a second time.
set -u
build="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
fail() { echo "FAIL: $*"; exit 1; }
add() { awk "BEGIN { print $1 + $2 }"; }
command -v sox >/dev/null || fail "sox is needed for the silent lead-ins"

text="CQ CQ DE TALVO TEST THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 73"

# gen NAME ARGS...: writes NAME.wav, prints its length in seconds.
gen() {
  local name="$1"
  shift
  "$build/talvo-gen" cw "$@" -t "$text" -o "$dir/$name.wav" 2>&1 | sed -n 's/.*: \([0-9.]*\) s at.*/\1/p'
}
# receive NAME KEYS...: menu command C, the keys, a dump of the screen, F10 and Q.
receive() {
  local name="$1"
  shift
  printf '%s\n' '"c"' "$@" "dump $dir/$name.txt" F10 '"q"' > "$dir/$name.keys"
  "$build/talvo" --headless --pace fast --input "$dir/$name.wav" --dir "$dir" \
    --keys "$dir/$name.keys" --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
}
# The text area as one line: rows joined, runs of blanks squeezed.
received() { sed -n '2,24p' "$dir/$1.txt" | tr '\n' ' ' | tr -s ' ' | sed 's/^ //; s/ $//'; }
# expect_all NAME: the whole text from its first word, and nothing before it.
expect_all() {
  [ "$(received "$1")" = "$text" ] || fail "$1: '$(received "$1")' instead of the whole text"
}

for wpm in 12 20 30; do
  len="$(gen "w$wpm" --wpm "$wpm" --snr 20)"
  receive "w$wpm" "wait $(add "$len" 1)"
  expect_all "w$wpm"
done

# Digital silence before the signal: clean, and with noise (where the squelch may let a noise
# burst through as a dot before the text: the text itself must come whole).
gen clean --wpm 20 >/dev/null
len="$(gen noisy --wpm 20 --snr 20)"
for lead in 0.5 1 2; do
  sox -D "$dir/clean.wav" "$dir/lead$lead.wav" pad "$lead" 0 || fail "sox could not pad"
  receive "lead$lead" "wait $(add "$len" "$(add "$lead" 1)")"
  expect_all "lead$lead"
  sox -D "$dir/noisy.wav" "$dir/noisy$lead.wav" pad "$lead" 0 || fail "sox could not pad"
  receive "noisy$lead" "wait $(add "$len" "$(add "$lead" 1)")"
  received "noisy$lead" | grep -qE "^(. )?$text$" || fail "noisy$lead: '$(received "noisy$lead")'"
done

# follows_from_some_word WHAT TEXT: TEXT is the sent text from some word on to its end, its first
# word possibly cut at the front (the screen opened or capture switched on inside it).
follows_from_some_word() {
  python3 - "$text" "$2" "$1" <<'EOF' || exit 1
import sys
sent, got = sys.argv[1].split(), sys.argv[2].split()
start = len(sent) - len(got)
if len(got) < 5 or start < 0 or sent[start + 1:] != got[1:] or not sent[start].endswith(got[0]):
    print("FAIL: %s: '%s' is not the text from some word on" % (sys.argv[3], " ".join(got)))
    sys.exit(1)
EOF
}

# F1 in the middle of the text: the marks of the new measurement are decoded too, so no word is
# lost. With capture switched on in the text before it, the capture holds the text from then on.
len="$(gen f1 --wpm 20 --snr 20)"
receive f1 "wait 5" F1 "wait $(add "$len" -4)"
expect_all f1
printf '%s\n' '"c"' "wait 3" F7 "wait 2" F1 "wait $(add "$len" -4)" F10 \
  '"s"' '"CAPTURE.TXT"' ENTER "wait 0.5" '"q"' '"y"' > "$dir/capture.keys"
"$build/talvo" --headless --pace fast --input "$dir/f1.wav" --dir "$dir" --keys "$dir/capture.keys" \
  --screen /dev/null || fail "capture: talvo ended with status $?"
follows_from_some_word capture "$(cat "$dir/CAPTURE.TXT")"

# The receive screen opened a second time in the middle of the text.
cp "$dir/f1.wav" "$dir/twice.wav"
receive twice "wait 3.3" F10 '"c"' "wait $(add "$len" -2)"
follows_from_some_word twice "$(received twice)"
echo "cw_first_word: ok"

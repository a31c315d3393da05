#!/usr/bin/env bash
# CW reception end to end: talvo-gen Morse through the real program, headless and fast-paced,
# with menu command C, the receive screen's keys and a screen dump. 12, 20 and 30 words per
# minute; a speed change within one transmission with and without F1; a tone 60 Hz off the
# centre; the tuning scopes opened from the receive screen; the opening measurement cut short by
# a key. From the first word on without a preamble (the measured marks are decoded too): at 12,
# 20 and 30 wpm, after 0.5, 1 and 2 s of digital silence, with F1 and capture in the text, and
# with the receive screen opened a second time.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
add() { awk "BEGIN { print $1 + $2 }"; }
command -v sox >/dev/null || fail "sox is needed to join the two speeds"

text="CQ CQ DE TALVO TEST 73 THE QUICK BROWN FOX"
text2="SECOND PART 12345 SLOWER NOW"
# The opening measurement takes the first seven marks: the preamble gives them.
preamble="VVV VVV"

# gen NAME ARGS...: writes NAME.wav, prints its length in seconds.
gen() {
  local name="$1"
  shift
  "$build/talvo-gen" cw "$@" -o "$dir/$name.wav" 2>&1 | sed -n 's/.*: \([0-9.]*\) s at.*/\1/p'
}
# receive NAME SECONDS KEYS...: menu command C, the keys, a dump after SECONDS, F10 and Q.
receive() {
  local name="$1" seconds="$2"
  shift 2
  printf '%s\n' '"c"' "$@" "wait $seconds" "dump $dir/$name.txt" F10 '"q"' > "$dir/$name.keys"
  run_talvo --input "$dir/$name.wav" --dir "$dir" \
    --keys "$dir/$name.keys" --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
}
# The text area as one line: rows joined, runs of blanks squeezed.
received() { sed -n '2,24p' "$dir/$1.txt" | tr '\n' ' ' | tr -s ' '; }
expect() {
  received "$1" | grep -qF -- "$2" || fail "$1: '$2' not received: $(received "$1")"
}
shown_wpm() { sed -n '25p' "$dir/$1.txt" | cut -c2-3 | tr -d ' '; }

# Speeds: the text after the measurement comes through whole, and the status line shows the
# speed sent (PARIS timing) within one word per minute.
for wpm in 12 20 30; do
  len="$(gen "w$wpm" --wpm "$wpm" --snr 20 -t "$preamble $text")"
  receive "w$wpm" "$(add "$len" 1)"
  expect "w$wpm" "$text"
  shown="$(shown_wpm "w$wpm")"
  [ "$shown" -ge $((wpm - 1)) ] && [ "$shown" -le $((wpm + 1)) ] ||
    fail "w$wpm: status line shows $shown wpm"
done
sed -n '25p' "$dir/w20.txt" | grep -q "^1[ 0-9][0-9] wpm 2Faster 3Slower 4ToneOff5ShortGp6Prt off7Cap off8 " ||
  fail "status line: $(sed -n '25p' "$dir/w20.txt")"

# A tone 60 Hz above or below the centre still counts as present with the default threshold.
for offset in 60 -60; do
  len="$(gen "off$offset" --wpm 20 --snr 20 --offset "$offset" -t "$preamble $text")"
  receive "off$offset" "$(add "$len" 1)"
  expect "off$offset" "$text"
done

# 20 wpm, then 12 wpm in the same transmission. Without F1 the slower dots read as dashes;
# F1 in the pause between the parts measures the new speed on the second preamble.
len1="$(gen part1 --wpm 20 --snr 20 -t "$preamble $text")"
gen part2 --wpm 12 --snr 20 -t "$preamble $text2" >/dev/null
sox "$dir/part1.wav" "$dir/part2.wav" "$dir/change.wav" || fail "sox could not join the parts"
total="$(soxi -D "$dir/change.wav")"
cp "$dir/change.wav" "$dir/nof1.wav"
cp "$dir/change.wav" "$dir/f1.wav"
receive nof1 "$(add "$total" 1)"
expect nof1 "$text"
received nof1 | grep -qF "$text2" && fail "nof1: the slower part came through without F1"
receive f1 "$(add "$total" "-$len1")" "wait $(add "$len1" 0.5)" F1
expect f1 "$text"
expect f1 "$text2"
[ "$(shown_wpm f1)" -lt "$(shown_wpm nof1)" ] || fail "f1: speed shown did not fall after F1"

# Alt-F2 (CW tuning scope) and Alt-F1 (FSK tuning scope) in the pause between two parts: the
# text screen comes back as it was and the tone handler, still armed, decodes the second part.
for key in ALT-F2 ALT-F1; do
  name="scope_${key#ALT-}"
  sox "$dir/part1.wav" "$dir/p1.wav" pad 0 4 || fail "sox could not pad part 1"
  # The host's receiver filter re-tunes when the graphic display ends and its squelch opens
  # again only on the signal: a preamble lets it open before the text.
  gen p2 --wpm 20 --snr 20 -t "$preamble $text2" >/dev/null
  sox "$dir/p1.wav" "$dir/p2.wav" "$dir/$name.wav" || fail "sox could not join the parts"
  total="$(soxi -D "$dir/$name.wav")"
  receive "$name" "$(add "$total" "-$len1")" "wait $(add "$len1" 0.2)" "$key" "wait 0.5" \
    "dump $dir/$name.graphics" ESC "wait 2"
  head -c 2 "$dir/$name.graphics" | grep -q "P4" || fail "$name: no graphics screen during $key"
  expect "$name" "$text"
  expect "$name" "$text2"
done

# A key during the opening measurement ends it: CharGap stays 80 (17 wpm shown).
len="$(gen late --wpm 20 --snr 20 -t "$text")"
receive late "$len" F8
[ "$(shown_wpm late)" = "17" ] || fail "late: a key during the measurement left $(shown_wpm late) wpm"
# From the first word on, without a preamble: the marks the measurement takes are decoded once
# the speed is known.
whole="$text THE LAZY DOG"
shown_text() { received "$1" | sed 's/^ //; s/ $//'; }
expect_whole() {
  [ "$(shown_text "$1")" = "$whole" ] || fail "$1: '$(shown_text "$1")' instead of the whole text"
}
# follows_from_some_word WHAT TEXT: TEXT is the sent text from some word on to its end, its first
# word possibly cut at the front (the screen opened or capture switched on inside it).
follows_from_some_word() {
  python3 - "$whole" "$2" "$1" <<'EOF' || exit 1
import sys
sent, got = sys.argv[1].split(), sys.argv[2].split()
start = len(sent) - len(got)
if len(got) < 5 or start < 0 or sent[start + 1:] != got[1:] or not sent[start].endswith(got[0]):
    print("FAIL: %s: '%s' is not the text from some word on" % (sys.argv[3], " ".join(got)))
    sys.exit(1)
EOF
}
for wpm in 12 20 30; do
  len="$(gen "first$wpm" --wpm "$wpm" --snr 20 -t "$whole")"
  receive "first$wpm" "$(add "$len" 1)"
  expect_whole "first$wpm"
done

# Digital silence before the signal: clean, and with noise (where the squelch may let a noise
# burst through as a dot before the text: the text itself must come whole).
gen clean --wpm 20 -t "$whole" >/dev/null
len="$(gen noisy --wpm 20 --snr 20 -t "$whole")"
for lead in 0.5 1 2; do
  sox -D "$dir/clean.wav" "$dir/lead$lead.wav" pad "$lead" 0 || fail "sox could not pad"
  receive "lead$lead" "$(add "$len" "$(add "$lead" 1)")"
  expect_whole "lead$lead"
  sox -D "$dir/noisy.wav" "$dir/noisy$lead.wav" pad "$lead" 0 || fail "sox could not pad"
  receive "noisy$lead" "$(add "$len" "$(add "$lead" 1)")"
  shown_text "noisy$lead" | grep -qE "^(. )?$whole$" || fail "noisy$lead: '$(shown_text "noisy$lead")'"
done

# F1 in the middle of the text: the marks of the new measurement are decoded too, so no word is
# lost. With capture switched on in the text before it, the capture holds the text from then on.
cp "$dir/noisy.wav" "$dir/f1mid.wav"
receive f1mid "$(add "$len" -4)" "wait 5" F1
expect_whole f1mid
printf '%s\n' '"c"' "wait 3" F7 "wait 2" F1 "wait $(add "$len" -4)" F10 \
  '"s"' '"CAPTURE.TXT"' ENTER "wait 0.5" '"q"' '"y"' > "$dir/capture.keys"
"$build/talvo" --headless --pace fast --input "$dir/noisy.wav" --dir "$dir" --keys "$dir/capture.keys" \
  --screen /dev/null || fail "capture: talvo ended with status $?"
follows_from_some_word capture "$(cat "$dir/CAPTURE.TXT")"

# The receive screen opened a second time in the middle of the text.
cp "$dir/noisy.wav" "$dir/twice.wav"
receive twice "$(add "$len" -2)" "wait 3.3" F10 '"c"'
follows_from_some_word twice "$(shown_text twice)"
echo "cw_receive: ok"

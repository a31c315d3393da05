#!/usr/bin/env bash
# NAVTEX message files through the real decoder: `talvo decode --navtex DIR` on the Mondolfo
# recording gives one file, its message identical to the reference transcript; a generated
# broadcast with a repeated message and another station's message gives one file per selected
# message, the repeat neither written nor printed, also in a second run into the same DIR; a
# message cut off by a change of mode is kept as incomplete.
# Skipped (77) while the program has no decode command, or without the recordings.
set -u
source "$(dirname "$0")/lib/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/talvo" decode --help > "$work/help.txt" 2>&1 && grep -q -- "--navtex" "$work/help.txt" ||
  skip "talvo has no decode command with --navtex yet"
cp "$build/TALVO.MSG" "$work/"
cd "$work" || fail "cannot enter $work"

# The Mondolfo broadcast: cut off by the recording's end before NNNN, the message file holds the
# reference transcript's message (the transcript has no line end after its last line).
mondolfo="$recordings/navtex_mondolfo_518k_11025"
if [ -f "$mondolfo.s16" ]; then
  "$build/talvo" decode - --rate 11025 --navtex "$work/mondolfo" < "$mondolfo.s16" \
    > "$work/mondolfo.out" 2> "$work/mondolfo.err"
  status=$?
  [ "$status" -eq 0 ] || fail "Mondolfo: status $status ($(cat "$work/mondolfo.err"))"
  files="$(ls "$work/mondolfo")"
  [ "$files" = "EE39.txt" ] || fail "Mondolfo: files '$files', not EE39.txt alone"
  sed -n '/^ZCZC/,$p' "$mondolfo.ref.txt" > "$work/expected.txt"
  echo >> "$work/expected.txt"
  sed '1,/^$/d' "$work/mondolfo/EE39.txt" > "$work/got.txt"
  diff "$work/expected.txt" "$work/got.txt" > "$work/diff.txt" ||
    fail "Mondolfo: EE39.txt differs from the reference: $(cat "$work/diff.txt")"
  grep -qx "Status: incomplete: the signal was lost before NNNN" "$work/mondolfo/EE39.txt" ||
    fail "Mondolfo: not marked incomplete: $(head -3 "$work/mondolfo/EE39.txt")"
  grep -q "^TEMPORALI PREVISTI: SU ADRIATICO CENTRALE" "$work/mondolfo.out" ||
    fail "Mondolfo: the message not on standard output"
else
  echo "navtex_decode: Mondolfo recording not found, that part skipped"
fi

# A broadcast of SA42 twice and TE05, received for station S only.
printf 'ZCZC SA42\nGALE WARNING SEA 6\nNNNN\nZCZC SA42\nGALE WARNING SEA 6\nNNNN\nZCZC TE05\nFORECAST FOG\nNNNN\n' \
  > "$work/broadcast.txt"
"$build/talvo-gen" amtor --snr 20 --text-file "$work/broadcast.txt" -o "$work/broadcast.wav" 2> /dev/null ||
  fail "talvo-gen amtor"
for run in first second; do
  "$build/talvo" decode "$work/broadcast.wav" --navtex "$work/msgs" --navtex-stations s \
    > "$work/$run.out" 2> "$work/$run.err"
  status=$?
  [ "$status" -eq 0 ] || fail "$run run: status $status ($(cat "$work/$run.err"))"
  [ "$(ls "$work/msgs")" = "SA42.txt" ] || fail "$run run: files $(ls "$work/msgs")"
  grep -qx "Status: whole" "$work/msgs/SA42.txt" || fail "$run run: SA42 not whole"
  [ "$(sed '1,/^$/d' "$work/msgs/SA42.txt")" = "$(head -3 "$work/broadcast.txt")" ] ||
    fail "$run run: SA42.txt holds $(cat "$work/msgs/SA42.txt")"
  ! grep -q "FORECAST FOG" "$work/$run.out" || fail "$run run: station T's message printed"
  cp "$work/msgs/SA42.txt" "$work/$run.SA42.txt"
done
[ "$(grep -c "GALE WARNING" "$work/first.out")" -eq 1 ] || fail "the repeat was printed: $(cat "$work/first.out")"
! grep -q "GALE WARNING" "$work/second.out" || fail "second run: a message received whole printed again"
cmp -s "$work/first.SA42.txt" "$work/second.SA42.txt" || fail "second run rewrote SA42.txt"

# A message cut off by a change of signal: SB07 without NNNN, then RTTY. When the run follows
# the RTTY, SB07 ends and is kept as incomplete; the RTTY text is printed, not filed.
printf 'ZCZC SB07\nWIND WARNING SEA 4\nWIND WARNING SEA 5\n' > "$work/cut.txt"
"$build/talvo-gen" amtor --snr 20 --phasing 100 --text-file "$work/cut.txt" -o "$work/cut_amtor.wav" 2> /dev/null &&
  "$build/talvo-gen" rtty --snr 20 -o "$work/cut_rtty.wav" \
    --text "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\nRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\n" \
    2> /dev/null || fail "talvo-gen amtor, rtty"
python3 - "$work/cut.wav" "$work/cut_amtor.wav" "$work/cut_rtty.wav" <<'PY' || fail "cannot join the WAV files"
import sys, wave
with wave.open(sys.argv[1], "wb") as out:
    for i, name in enumerate(sys.argv[2:]):
        with wave.open(name, "rb") as part:
            if i == 0:
                out.setparams(part.getparams())
            out.writeframes(part.readframes(part.getnframes()))
PY
"$build/talvo" decode "$work/cut.wav" --navtex "$work/cut" > "$work/cut.out" 2> "$work/cut.err"
status=$?
[ "$status" -eq 0 ] || fail "cut message: status $status ($(cat "$work/cut.err"))"
[ "$(ls "$work/cut")" = "SB07.txt" ] || fail "cut message: files $(ls "$work/cut")"
grep -qx "Status: incomplete: the signal was lost before NNNN" "$work/cut/SB07.txt" ||
  fail "cut message: SB07 not incomplete: $(cat "$work/cut/SB07.txt")"
[ "$(sed '1,/^$/d' "$work/cut/SB07.txt" | head -3)" = "$(cat "$work/cut.txt")" ] ||
  fail "cut message: SB07.txt holds $(cat "$work/cut/SB07.txt")"
! grep -q "QUICK BROWN" "$work/cut/SB07.txt" || fail "cut message: the RTTY text went into SB07.txt"
[ "$(grep -c "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG" "$work/cut.out")" -ge 1 ] ||
  fail "cut message: the RTTY text not printed: $(cat "$work/cut.out")"

# A bad selection is a usage error.
"$build/talvo" decode "$work/broadcast.wav" --navtex "$work/msgs" --navtex-subjects "E;1" > /dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "bad --navtex-subjects: status $status, not 2"
echo "navtex_decode: ok"

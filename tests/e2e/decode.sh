#!/usr/bin/env bash
# `talvo decode` as a user runs it: generated files of every mode with no options (the text on
# standard output, the mode line on standard error), a pipe, a recording that changes mode, the
# options that override, and the exit statuses. Run in a directory of its own, which must be
# left as it was found.
set -u
source "$(dirname "$0")/lib/common.sh"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
cd "$dir" || exit 1
talvo="$build/talvo"
text='CQ CQ DE TALVO\nTHE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\nPACK MY BOX WITH FIVE DOZEN LIQUOR JUGS\n'

# name | talvo-gen arguments | what the mode line must say
cases='rtty45    | rtty --baud 45.45 --snr 10                      | RTTY (Baudot) 45.45 Bd, centre 1200 Hz, shift 17. Hz, polarity normal
rtty50w   | rtty --baud 50 --shift 450 --centre 2000 --invert | RTTY (Baudot) 50 Bd, centre 2000 Hz, shift 4.. Hz, polarity inverted
rtty75    | rtty --baud 75 --rate 48000 --snr 3            | RTTY (Baudot) 75 Bd
ascii110  | ascii --baud 110 --snr 10                       | ASCII 110 Bd, 8 bits, centre 1200 Hz
ascii300  | ascii --baud 300 --rate 48000                   | ASCII 300 Bd
amtor     | amtor --centre 1000 --snr 3                     | SITOR-B 100 Bd, centre 1000 Hz, shift 1.. Hz, polarity normal
amtorinv  | amtor --invert --rate 11025                     | SITOR-B 100 Bd, centre 1200 Hz, shift 1.. Hz, polarity inverted
cw20      | cw --wpm 20 --tone 700 --snr 10                 | CW 2. wpm, tone 700 Hz
cw12      | cw --wpm 12 --rate 4000 --tone 600              | CW 1. wpm, tone 600 Hz'
while IFS='|' read -r name args expect; do
  name=$(echo $name); expect=$(echo $expect | sed 's/ *$//')
  # shellcheck disable=SC2086
  "$build/talvo-gen" $args -o "$name.wav" --text "$text" 2>/dev/null || fail "$name: talvo-gen"
  "$talvo" decode "$name.wav" > "$name.out" 2> "$name.err"
  status=$?
  [ "$status" = 0 ] || fail "$name: exit status $status ($(cat "$name.err"))"
  grep -q "^talvo: $expect" "$name.err" || fail "$name: mode line '$(head -1 "$name.err")', wanted '$expect'"
  [ "$(wc -l < "$name.err")" = 1 ] || fail "$name: more than the mode line on stderr: $(cat "$name.err")"
  for line in "CQ CQ DE TALVO" "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789" \
              "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS"; do
    grep -q "$line *\$" "$name.out" || fail "$name: '$line' not decoded: $(cat "$name.out")"
  done
  if grep -q $'\r' "$name.out"; then fail "$name: CR in the output"; fi
done <<< "$cases"

# The AMTOR text line by line in UTF-8: the PC's characters mapped (none here), LF line ends.
[ "$(grep -c . amtor.out)" -ge 3 ] || fail "amtor: not one line per line"

# A pipe: raw PCM on standard input; --quiet leaves standard error empty.
sox rtty45.wav -t raw -e signed -b 16 - 2>/dev/null | "$talvo" decode - --rate 8000 --quiet > pipe.out 2> pipe.err ||
  fail "pipe: status $?"
grep -q "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789" pipe.out || fail "pipe: not decoded"
[ ! -s pipe.err ] || fail "pipe: --quiet wrote on stderr: $(cat pipe.err)"

# A recording that changes mode: one pass of the demo (RTTY, ASCII, SITOR-B, CW), each followed.
"$build/talvo-gen" demo -o demo.wav 2>/dev/null || fail "talvo-gen demo"
"$talvo" decode demo.wav > demo.out 2> demo.err || fail "demo: status $?"
for mode in "RTTY (Baudot) 45.45 Bd" "from 0:5.: ASCII 110 Bd" "from [12]:..: SITOR-B 100 Bd" "from 3:..: CW 2. wpm"; do
  grep -q "$mode" demo.err || fail "demo: no '$mode' in $(cat demo.err)"
done
for line in "GERMAN BIGHT: WEST 5 TO 6, VEERING NORTHWEST 7 LATER." "The quick brown fox jumps over the lazy dog 0123456789." \
            "GALE WARNING NR 17. SOUTHWEST 8, LOCALLY 9 EXPECTED." "TNX FER CALL UR RST 599"; do
  grep -q "$line" demo.out || fail "demo: '$line' not decoded"
done

# Real recordings, no options but the raw files' rate: NAVTEX (SITOR-B with mark on the upper
# tone), the DWD's RTTY through a pipe, CW from the first word.
if [ -d "$recordings" ]; then
  # file | raw rate (or -) | mode line | a line of the text
  recorded='navtex_mondolfo_518k_11025.s16 | 11025 | SITOR-B 100 Bd, centre 10.. Hz, shift 1.. Hz, polarity inverted | PREVISIONI METEOROLOGICHE PER IL MEDITERRANEO
rtty_dwd_50bd_450_8000.s16       | 8000  | RTTY (Baudot) 50 Bd          | FREQUENCIES   4583 KHZ   7646 KHZ   10100.8 KHZ
cw_ag1le_test20db_4000.wav       | -     | CW .. wpm, tone 59. Hz       | QUICK BROWN FOX JUMPED OVER THE LAZY FOX 0123456789'
  while IFS='|' read -r file rate expect line; do
    file=$(echo $file); rate=$(echo $rate); expect=$(echo $expect | sed 's/ *$//'); line=$(echo "$line" | sed 's/^ *//; s/ *$//')
    if [ "$rate" = - ]; then
      "$talvo" decode "$recordings/$file" > rec.out 2> rec.err || fail "$file: status $?"
    else
      "$talvo" decode - --rate "$rate" < "$recordings/$file" > rec.out 2> rec.err || fail "$file: status $?"
    fi
    grep -q "^talvo: $expect" rec.err || fail "$file: mode line '$(cat rec.err)', wanted '$expect'"
    grep -q "^$line" rec.out || fail "$file: '$line' not decoded: $(head -c 300 rec.out)"
  done <<< "$recorded"
fi

# Options override what is found: forced to ASCII, a Baudot signal gives no text of its own.
"$talvo" decode rtty45.wav --mode rtty --baud 45.45 --polarity normal --centre 1200 > forced.out 2> forced.err ||
  fail "forced: status $?"
grep -q "CQ CQ DE TALVO" forced.out || fail "forced: not decoded"
"$talvo" decode rtty45.wav --mode rtty --polarity inverted > wrong.out 2> wrong.err
grep -q "polarity inverted" wrong.err || fail "--polarity inverted not kept: $(cat wrong.err)"
if grep -q "CQ CQ DE TALVO" wrong.out; then fail "--polarity inverted: decoded all the same"; fi

# Exit statuses: no signal 4, unusable input 1, usage errors 2.
sox -n -r 8000 -c 1 -b 16 noise.wav synth 10 whitenoise vol 0.3 2>/dev/null || fail "sox noise"
sox -n -r 8000 -c 1 -b 16 silence.wav trim 0 5 2>/dev/null || fail "sox silence"
printf 'not a sound file' > text.wav
# file | arguments | status | what stderr must say
statuses='noise.wav   |                    | 4 | no signal found
silence.wav |                    | 4 | no signal found
missing.wav |                    | 1 | missing.wav
text.wav    |                    | 1 | text.wav
rtty45.wav  | --mode psk         | 2 | usage: talvo decode
rtty45.wav  | --baud 47          | 2 | is not a speed
rtty45.wav  | --mode ascii --baud 45.45 | 2 | is not a speed of ascii
rtty45.wav  | --centre 9000      | 2 | usage: talvo decode
rtty45.wav  | --no-such-option   | 2 | usage: talvo decode
demo        |                    | 2 | is no recording'
while IFS='|' read -r file args want expect; do
  file=$(echo $file); want=$(echo $want); expect=$(echo $expect | sed 's/ *$//')
  # shellcheck disable=SC2086
  "$talvo" decode "$file" $args > status.out 2> status.err < /dev/null
  status=$?
  [ "$status" = "$want" ] || fail "decode $file $args: status $status, wanted $want ($(cat status.err))"
  grep -q -- "$expect" status.err || fail "decode $file $args: stderr '$(cat status.err)', wanted '$expect'"
done <<< "$statuses"

# ASCII 300 from minimodem (8N1 on 1115 and 1285 Hz) at +3 dB: its tones overlap, and the two
# tops of the one hump they make lie about 90 Hz apart. Taken for the pair, or refined from the
# right pair, they made a shift of 80 or 226 Hz and garbled text (2 seeds of 6, before).
mm300=""
if command -v minimodem > /dev/null; then
  printf '  %b' "$text" | minimodem --tx -q -R 48000 -f mm300_clean.wav -8 -M 1115 -S 1285 300 ||
    fail "minimodem --tx"
  for seed in 1 2 3; do
    python3 - "$source_dir/bench" mm300_clean.wav "mm300_$seed.wav" "$seed" <<'PY' || fail "mm300_$seed: noise"
import array, math, random, sys, wave
sys.path.insert(0, sys.argv[1])
import cer_vs_snr
with wave.open(sys.argv[2]) as w:
    rate, clean = w.getframerate(), array.array("h", w.readframes(w.getnframes()))
active = [x for x in clean if abs(x) > 30]
amplitude = math.sqrt(2 * sum(x * x for x in active) / len(active))
sigma = cer_vs_snr.noise_sigma(amplitude, 3, rate)
gauss = random.Random(int(sys.argv[4])).gauss
with wave.open(sys.argv[3], "wb") as w:
    w.setnchannels(1), w.setsampwidth(2), w.setframerate(rate)
    w.writeframes(b"".join(int(max(-32767, min(32767, x + gauss(0, sigma)))).to_bytes(2, "little", signed=True)
                           for x in clean))
PY
    "$talvo" decode "mm300_$seed.wav" > "mm300_$seed.out" 2> "mm300_$seed.err" ||
      fail "mm300_$seed: exit status $? ($(cat "mm300_$seed.err"))"
    grep -q '^talvo: ASCII 300 Bd, 8 bits, centre 1[12][0-9][0-9] Hz, shift 1[6-8][0-9] Hz' "mm300_$seed.err" ||
      fail "mm300_$seed: mode line '$(head -1 "mm300_$seed.err")'"
    c="$(cer "$(printf '%b' "$text")" "mm300_$seed.out")"
    at_most "$c" 0.02 || fail "mm300_$seed: CER $c: $(head -c 80 "mm300_$seed.out")"
  done
else
  mm300="minimodem is not installed (ASCII 300 from minimodem not tried); "
fi

# Nothing was written in the directory but what this script made (no TALVO.DAT, no capture or
# rescue file).
for made in *; do
  case "$made" in
    TALVO.MSG | *.wav | *.out | *.err) ;;
    *) fail "decode left $made in its directory" ;;
  esac
done
[ -z "$mm300" ] || skip "all else passed; $mm300"
[ -d "$recordings" ] || skip "all else passed; the real recordings are not in $recordings"
echo "decode: all passed"

#!/usr/bin/env bash
# Signal inputs of the real program, headless and fast-paced: a talvo-gen WAV file, the same
# signal as raw PCM through a pipe, a real recording whose header lies, and the errors.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

text='RYRYRY CQ CQ DE TALVO\nTHE QUICK BROWN FOX 1234567890\n'
"$build/talvo-gen" rtty -o "$dir/rtty.wav" --text "$text" --snr 20 2>/dev/null || fail "talvo-gen rtty"

# FSK receive (R), speed 75 -> 100 -> 45 (F2 twice), let the file play out, look, leave.
printf '"r"\nF2\nF2\nwait 14\ndump %s\nF10\n"q"\n' "$dir/screen.txt" > "$dir/keys"
run_talvo --input "$dir/rtty.wav" --dir "$dir" --keys "$dir/keys" ||
  fail "WAV run ended with status $?"
grep -q "^RYRYRY CQ CQ DE TALVO *$" "$dir/screen.txt" || fail "first line not decoded from the WAV file"
grep -q "^THE QUICK BROWN FOX 1234567890 *$" "$dir/screen.txt" || fail "second line not decoded from the WAV file"

# The same signal as raw PCM on standard input, s16 and f32.
for format in s16 f32; do
  if [ "$format" = s16 ]; then encoding=(-e signed -b 16); else encoding=(-e floating-point -b 32); fi
  sox "$dir/rtty.wav" -t raw "${encoding[@]}" - 2>/dev/null |
    run_talvo --input - --rate 8000 --format "$format" --dir "$dir" \
      --keys "$dir/keys" || fail "raw $format run ended with status $?"
  grep -q "^THE QUICK BROWN FOX 1234567890 *$" "$dir/screen.txt" || fail "raw $format input not decoded"
done

# In real pace, a pipe that ends before the key script does (the program at its other end has
# quit): time goes on in silence and the script ends on time, instead of the program standing
# still at the pipe's last sample.
printf '"r"\nwait 3\ndump %s\nF10\n"q"\n' "$dir/screen.txt" > "$dir/keys3"
sox "$dir/rtty.wav" -t raw -e signed -b 16 - trim 0 1 2>/dev/null |
  timeout 20 "$build/talvo" --headless --pace real --input - --rate 8000 --dir "$dir" --keys "$dir/keys3" ||
  fail "real-pace run on a pipe that ends: status $?"
grep -q "1Normal" "$dir/screen.txt" || fail "real-pace run on a pipe that ends: no receive screen"

# A real recording (50 baud, tones 1775/2225 Hz) in a WAV file whose header claims 2^31 bytes:
# read to its real end, and time runs on in silence after it.
if [ -f "$recordings/rtty_dwd_50bd_450_8000_badheader.wav" ]; then
  # TALVO.DAT with a centre frequency of 2000 Hz.
  printf '\x00\x00\xd0\x07\x00\x00\x00\x01\x00\x00\x00\x04\x00\x97\x9a\x99\xed\xa6\x11' > "$dir/TALVO.DAT"
  printf '"r"\nF2\nF2\nF2\nwait 60\ndump %s\nF10\n"q"\n' "$dir/screen.txt" > "$dir/keys2"
  run_talvo --input "$recordings/rtty_dwd_50bd_450_8000_badheader.wav" \
    --dir "$dir" --keys "$dir/keys2" || fail "recording run ended with status $?"
  grep -q "CQ CQ CQ DE DDK2 DDH7 DDK9" "$dir/screen.txt" || fail "recording not decoded"
  grep -q "FREQUENCIES   4583 KHZ   7646 KHZ   10100.8 KHZ" "$dir/screen.txt" || fail "recording not decoded"
  rm "$dir/TALVO.DAT"
else
  missing="the recording with a lying header is not in $recordings"
fi

# Errors: before the screen starts, one line, a failure status, no screen output.
check_error() {  # expected-text, then the arguments
  local expected="$1"
  shift
  local out status
  out="$(run_talvo --dir "$dir" "$@" 2>&1 </dev/null)"
  status=$?
  [ "$status" -ne 0 ] || fail "'$*' must fail"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "'$*' must say one line, said: $out"
  printf '%s' "$out" | grep -q -- "$expected" || fail "'$*' said: $out"
}
check_error "No such file" --input "$dir/missing.wav"
printf 'not a sound file\n' > "$dir/notes.txt"
check_error "as a sound file" --input "$dir/notes.txt"
sox -n -r 8000 -c 1 "$dir/empty.wav" trim 0 0 2>/dev/null
[ -f "$dir/empty.wav" ] && check_error "no samples" --input "$dir/empty.wav"
check_error "unknown capture device\|no audio capture device\|cannot use audio capture" --input device:no-such-card
if ! "$build/talvo" --list-devices | grep -q "^\*"; then
  # No default capture device here: the program names the alternatives.
  check_error "--input demo" --keys /dev/null
fi

# The demo runs headless and shows the RTTY bulletin in its first minute.
printf '"r"\nF2\nF2\nwait 50\ndump %s\nF10\n"q"\n' "$dir/screen.txt" > "$dir/keys3"
run_talvo --input demo --dir "$dir" --keys "$dir/keys3" || fail "demo run"
grep -q "WEATHER BULLETIN FOR SHIPPING" "$dir/screen.txt" || fail "demo RTTY not decoded"
[ -z "${missing:-}" ] || skip "$missing (the rest: ok)"
echo "signal_input: ok"

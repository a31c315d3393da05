#!/usr/bin/env bash
# The tuning displays end to end: the real program, headless and fast-paced, opens the FSK scope
# (menu F), the CW scope (T) and the bit display (B) on talvo-gen signals, and the PBM dumps of
# the graphics screen are read back: the reference line at scan line 124 (colour adapter) or 248
# (Hercules) for 1200 Hz, a 1285 Hz tone at 116 (232), 1115 Hz at 133 (267), Up moving the line;
# the CW threshold at 39 and at 34 after three Ups; the bit display only on its rows' lines.
set -u
source "$(dirname "$0")/lib/common.sh" "$@"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
command -v python3 >/dev/null || fail "python3 is needed to read the PBM dumps"

# Steady tones: RTTY with no shift is one unbroken tone.
tone() { "$build/talvo-gen" rtty --centre "$1" --shift 0 -t "RYRYRYRYRYRYRYRYRYRYRYRY" -o "$dir/tone$1.wav" 2>/dev/null || fail "talvo-gen tone $1"; }
tone 1285
tone 1115
"$build/talvo-gen" rtty --snr 20 -t "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG" -o "$dir/rtty.wav" 2>/dev/null ||
  fail "talvo-gen rtty"

# show NAME INPUT KEY... : runs the keys from the menu, dumps the screen to NAME.pbm, then leaves.
show() {
  local name="$1" input="$2"
  shift 2
  printf '%s\n' "wait 0.5" "$@" "dump $dir/$name.pbm" '"x"' "wait 3" '"q"' '"y"' > "$dir/$name.keys"
  run_talvo --input "$input" --dir "$dir" --keys "$dir/$name.keys" \
    --screen /dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: talvo ended with status $status"
  [ -s "$dir/$name.pbm" ] || fail "$name: no screen dump"
}

# lines NAME [FROM_X]: "y count" for every scan line below the label with lit pixels in
# the drawing area, from column FROM_X on (0 by default; the first columns may still show the
# handler's filter settling).
lines() {
  python3 - "$dir/$1.pbm" "${2:-0}" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
magic, size, body = data.split(b'\n', 2)
assert magic == b'P4', magic
width, height = map(int, size.split())
left = 40 if width == 720 else 0  # the Hercules card centres the 640-pixel area
first = int(sys.argv[2])
bpr = width // 8
top = 21 if width == 720 else 8  # below the label (Hercules: text row 1 is lines 13 to 20)
for y in range(top, height):
    n = sum((body[y * bpr + x // 8] >> (7 - x % 8)) & 1 for x in range(left + first, left + 640))
    if n:
        print(y, n)
PY
}
# expect NAME FROM_X "LINE COUNT-OR-MIN" ...: exactly these lines are lit; "y 640" asks for a full
# line, "y +N" for at least N pixels.
expect() {
  local name="$1" from="$2"
  shift 2
  local got
  got="$(lines "$name" "$from")"
  local want_lines="" spec y n
  for spec in "$@"; do
    y="${spec%% *}"
    n="${spec#* }"
    want_lines="$want_lines $y"
    local have
    have="$(echo "$got" | awk -v y="$y" '$1 == y { print $2 }')"
    [ -n "$have" ] || fail "$name: line $y is dark; lit lines: $(echo "$got" | tr '\n' ' ')"
    case "$n" in
      +*) [ "$have" -ge "${n#+}" ] || fail "$name: line $y has $have pixels, wanted at least ${n#+}" ;;
      *) [ "$have" -eq "$n" ] || fail "$name: line $y has $have pixels, wanted $n" ;;
    esac
  done
  local other
  other="$(echo "$got" | awk -v keep="$want_lines" 'BEGIN { split(keep, k, " "); for (i in k) w[k[i]] = 1 } !($1 in w)')"
  [ -z "$other" ] || fail "$name: unexpected lit lines: $(echo "$other" | tr '\n' ' ')"
}

# Colour adapter (the default settings).
show fsk1285 "$dir/tone1285.wav" '"f"' "wait 1"
expect fsk1285 8 "124 632" "116 +300"
show fsk1115 "$dir/tone1115.wav" '"f"' "wait 1"
expect fsk1115 8 "124 632" "133 +300"
# Up retunes to 1210 Hz: half-period 986 counts, line 123; the trace crosses it where it lay.
show fskup "$dir/tone1285.wav" '"f"' "wait 0.3" UP "wait 0.5"
expect fskup 8 "123 +500" "116 +100"
# The CW scope without audio: threshold line 39 and the trace on the last line.
show cw none '"t"' "wait 1"
expect cw 0 "39 640" "199 +300"
show cwup none '"t"' "wait 0.3" UP "wait 0.3" UP "wait 0.3" UP "wait 0.5"
expect cwup 0 "34 640" "199 +100"

# The bit display: only the level lines (15r - 6, 15r - 1), the strokes between them and the
# marker line 15r + 1 of its rows; the first rows show both levels and the marker.
show bits "$dir/rtty.wav" '"b"' "wait 4"
lit="$(lines bits)"
echo "$lit" | awk '{ y = $1; r = int((y + 6) / 15); ok = (y >= 15 * r - 6 && y <= 15 * r - 1) || y == 15 * r + 1; if (!ok || r < 1 || r > 13) { print "line " y " is not on a row"; bad = 1 } } END { exit bad }' ||
  fail "bits: $lit"
for y in 9 14 16 24 29 31; do
  echo "$lit" | awk -v y="$y" '$1 == y { found = 1 } END { exit !found }' || fail "bits: line $y is dark"
done

# The Hercules card: VideoAdapter 2 in the settings file (its second byte).
printf '\002' | dd of="$dir/TALVO.DAT" bs=1 seek=1 conv=notrunc 2>/dev/null
[ "$(od -An -tu1 -j1 -N1 "$dir/TALVO.DAT" | tr -d ' ')" = 2 ] || fail "TALVO.DAT not patched"
show herc1285 "$dir/tone1285.wav" '"f"' "wait 1"
head -c 11 "$dir/herc1285.pbm" | grep -q "720 348" || fail "herc1285: not a Hercules bitmap"
expect herc1285 8 "248 632" "232 +300"
show herc1115 "$dir/tone1115.wav" '"f"' "wait 1"
expect herc1115 8 "248 632" "267 +300"
show hercw none '"t"' "wait 0.3" UP "wait 0.3" UP "wait 0.3" UP "wait 0.5"
expect hercw 0 "68 640" "347 +100"
echo "PASS"

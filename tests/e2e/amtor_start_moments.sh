#!/usr/bin/env bash
# AMTOR on the real NAVTEX example recording (../shared/recordings, 11025 Hz, centre 1000 Hz,
# mark on the upper tone), headless and fast-paced, started at a dozen moments as a user would:
# R, then F3 and F1 (inverted) at that moment, capture on, the recording to its end. Whenever
# the phasing, the first character or a boundary inside a character is caught, the text shown
# after the status says Synced must be the broadcast's: every captured line a stretch of the
# reference text, and the end of the message received.
set -u
source "$(dirname "$0")/lib/common.sh"
need_recordings navtex_example_11025.s16
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
command -v sox >/dev/null || fail "sox is needed to read the raw recording"
command -v python3 >/dev/null || fail "python3 is needed to compare the text"

# The default record with CenterFrequencySetting 1000 (bytes 2 and 3, little-endian).
printf '0000e803000000010000000400979a99eda611' | xxd -r -p > "$dir/TALVO.DAT"
sox -t raw -e signed -b 16 -c 1 -r 11025 "$recordings/navtex_example_11025.s16" "$dir/navtex.wav" ||
  fail "sox could not read the recording"
reference="$recordings/navtex_example_11025.ref.txt"

# The phasing runs to about 2.9 s, the message to about 8.6 s.
for start in 0.2 0.8 1.4 2.0 2.6 3.2 3.8 4.4 5.0 5.6 6.2 6.8; do
  rm -f "$dir/OUT.TXT"
  printf '%s\n' '"r"' "wait $start" F3 "wait 0.13" F1 F7 "wait 17" "dump $dir/screen.txt" F10 \
    '"s"' '"OUT.TXT"' ENTER "wait 0.5" '"q"' '"y"' > "$dir/keys"
  # F1 as on the PC: the front end passes the tones as they come.
  run_talvo --input "$dir/navtex.wav" --dir "$dir" --keys "$dir/keys" --polarity normal \
    --screen /dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "start $start: talvo ended with status $status"
  sed -n '25p' "$dir/screen.txt" | grep -q "Synced" || fail "start $start: not synced at the end"
  python3 - "$reference" "$dir/OUT.TXT" "$start" <<'EOF' || exit 1
import re, sys
squeeze = lambda s: re.sub(r"\s+", " ", s).strip()
reference = squeeze(open(sys.argv[1], encoding="latin-1").read())
lines = [squeeze(l) for l in open(sys.argv[2], encoding="latin-1").read().split("\n")]
lines = [l for l in lines if l]
wrong = [l for l in lines if l not in reference]
if wrong or not lines or not reference.endswith(lines[-1]) or len(lines[-1]) < 20:
    print("FAIL: start %s: %s" % (sys.argv[3], " | ".join(lines)))
    sys.exit(1)
print("amtor_start_moments: start %s s: %s" % (sys.argv[3], lines[-1]))
EOF
done
echo "amtor_start_moments: ok"

# shellcheck shell=bash
# Sourced by the end-to-end scripts that capture, save and print a short Baudot reception, with
# the script's arguments: sources common.sh, sets dir (a DOS directory with TALVO.MSG, removed at
# exit), and makes $dir/sent.txt (line1 and line2) and $dir/rtty.wav, RTTY 75 baud at 20 dB SNR.
# Usage: source lib/rtty_fixture.sh BUILD_DIR SOURCE_DIR
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
line1="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
line2="RYRYRYRY CQ CQ DE TALVO"
printf '%s\n%s\n' "$line1" "$line2" > "$dir/sent.txt"
"$build/talvo-gen" rtty --baud 75 --snr 20 -f "$dir/sent.txt" -o "$dir/rtty.wav" 2>/dev/null ||
  fail "talvo-gen"

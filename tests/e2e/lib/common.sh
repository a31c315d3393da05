# shellcheck shell=bash
# Sourced first by every end-to-end script, with the script's arguments: each script is run as
# SCRIPT BUILD_DIR SOURCE_DIR. Sets build (absolute) and source_dir, and defines:
#   fail MESSAGE        prints "FAIL: MESSAGE", then the script's on_fail report if it defines
#                       one (a tmux script shows the screen), and ends the script with status 1.
#   skip REASON         the script's inputs are not here: says so and ends with status 77, which
#                       ctest reports as Skipped (SKIP_RETURN_CODE), not as Passed.
#   need_tmux           skip unless tmux is installed.
#   recordings          the folder of the shared off-air recordings: TALVO_RECORDINGS_DIR, else
#                       ../shared/recordings beside the source tree.
#   need_recordings FILE...  skip unless these recordings are there.
#   run_talvo ARGS...   the program under test, headless and at fast pace; returns its status.
#   cer SENT FILE       prints the character error rate of the text in FILE against SENT.
#   at_most VALUE LIMIT succeeds when the number VALUE is at most LIMIT.
#
# The character error rate is the edit distance (characters inserted, deleted or substituted)
# between the sent text and the stretch of the received text that matches it best, over the
# length of the sent text. Both are upper-cased and stripped of blanks and unprintable
# characters first: where a receiver puts line ends is not an error, and what it prints before
# the signal starts or after it ends is not counted. 0 is every character right; a text that
# lost everything scores 1. It is the score of bench/cer_vs_snr.py, so a bound in a script reads
# like the bench's tables.
build=$(cd "$1" && pwd)
source_dir=$(cd "${2:-$(dirname "${BASH_SOURCE[0]}")/../../..}" && pwd)
e2e_name=$(basename "$0" .sh)

fail() {
  echo "FAIL: $*"
  if declare -F on_fail > /dev/null; then on_fail; fi
  exit 1
}

skip() {
  echo "$e2e_name: skipped: $*"
  exit 77
}

need_tmux() { command -v tmux > /dev/null || skip "tmux is not installed"; }

recordings="${TALVO_RECORDINGS_DIR:-$source_dir/../shared/recordings}"

need_recordings() {
  local file
  for file in "$@"; do
    [ -f "$recordings/$file" ] || skip "recording $file not found in $recordings"
  done
}

run_talvo() { "$build/talvo" --headless --pace fast "$@"; }

cer() {
  command -v python3 > /dev/null || fail "python3 is needed to score the text"
  python3 - "$source_dir/bench" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import cer_vs_snr
got = open(sys.argv[3], encoding="latin-1").read() if sys.argv[3] else ""
print("%.4f" % cer_vs_snr.cer(sys.argv[2], got))
PY
}

at_most() { awk -v value="$1" -v limit="$2" 'BEGIN { exit !(value <= limit) }'; }

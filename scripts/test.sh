#!/usr/bin/env bash
# Installs what is needed, builds TALVO twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds. Prints how long each step took.
#   TALVO_BUILD=build TALVO_SANITIZE_BUILD=build-sanitize JOBS=$(nproc) bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
plain="${TALVO_BUILD:-build}"
sanitize="${TALVO_SANITIZE_BUILD:-build-sanitize}"
jobs="${JOBS:-$(nproc)}"
# Every test sets its own limit (tests/CMakeLists.txt); this one is for any that does not.
timeout=600

started=$(date +%s)
step() {  # step NAME COMMAND...: runs COMMAND and says how long it took
  local name="$1" from
  shift
  from=$(date +%s)
  "$@"
  echo "test.sh: $name: $(( $(date +%s) - from )) s"
}

step install bash scripts/install-deps.sh
step "plain build" bash -c "cmake -S . -B '$plain' -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build '$plain' -j$jobs"
step "plain tests" ctest --test-dir "$plain" --output-on-failure -j"$jobs" --timeout "$timeout"
step "sanitizer build" bash -c "cmake -S . -B '$sanitize' -DCMAKE_BUILD_TYPE=Debug -DTALVO_SANITIZE=ON >/dev/null &&
  cmake --build '$sanitize' -j$jobs"
step "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0" \
  ctest --test-dir "$sanitize" --output-on-failure -j"$jobs" --timeout "$timeout"
echo "test.sh: all: $(( $(date +%s) - started )) s"

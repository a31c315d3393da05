#!/usr/bin/env bash
# Runs the whole GoogleTest binary once under Valgrind's memcheck (not part of CI: it takes a
# while). Passes when memcheck reports no errors and every test passes; definite leaks count
# as errors.
#   bench/valgrind.sh BUILD_DIR [GTEST_FILTER]
# BUILD_DIR must be a build without the sanitizers (memcheck cannot run them).
set -euo pipefail
build="$(cd "$1" && pwd)"
filter="${2:-*}"
log="$build/valgrind-memcheck.log"
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)"; exit 1; }
cmake --build "$build" --target talvo_tests -j"$(nproc)" >/dev/null
start=$(date +%s)
status=0
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --track-origins=yes --log-file="$log" \
  "$build/tests/talvo_tests" --gtest_filter="$filter" --gtest_brief=1 > "$build/valgrind-tests.log" 2>&1 ||
  status=$?
tail -3 "$build/valgrind-tests.log"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$log" | sed 's/^==[0-9]*== //'
echo "memcheck: $(( $(date +%s) - start )) s, exit status $status (99: memcheck found errors), log in $log"
exit $status

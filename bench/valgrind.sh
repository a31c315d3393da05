#!/usr/bin/env bash
# Runs the whole test suite once under Valgrind's memcheck (not part of CI: it takes a while):
# the GoogleTest binary, then every end-to-end script of tests/e2e/ with a build folder whose
# talvo and talvo-gen run under memcheck. Passes when memcheck reports no errors in any process
# and every test passes; definite leaks count as errors.
#   bench/valgrind.sh BUILD_DIR [GTEST_FILTER] [E2E_NAME_PATTERN]
# BUILD_DIR must be a build without the sanitizers (memcheck cannot run them).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
filter="${2:-*}"
e2e_pattern="${3:-*}"
log="$build/valgrind-memcheck.log"
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)"; exit 1; }
cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
          --track-origins=yes --suppressions="$source_dir/bench/valgrind.supp")
start=$(date +%s)
status=0
"${memcheck[@]}" --log-file="$log" \
  "$build/tests/talvo_tests" --gtest_filter="$filter" --gtest_brief=1 > "$build/valgrind-tests.log" 2>&1 ||
  status=$?
tail -3 "$build/valgrind-tests.log"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$log" | sed 's/^==[0-9]*== //'
echo "memcheck, unit tests: $(( $(date +%s) - start )) s, exit status $status (99: memcheck found errors), log in $log"

# The end-to-end scripts take BUILD_DIR as their first argument: a folder that mirrors the
# build, with the two programs replaced by scripts that start them under memcheck (one log per
# process). Files are copied, not linked: the scripts measure and damage copies of TALVO.MSG.
wrapped="$build/valgrind-e2e"
rm -rf "$wrapped" && mkdir -p "$wrapped/logs"
for entry in "$build"/*; do
  case "$(basename "$entry")" in
    talvo | talvo-gen | valgrind-e2e) ;;
    *) if [ -d "$entry" ]; then ln -s "$entry" "$wrapped/"; else cp "$entry" "$wrapped/"; fi ;;
  esac
done
for program in talvo talvo-gen; do
  cat > "$wrapped/$program" <<WRAP
#!/bin/sh
exec ${memcheck[*]} --log-file=$wrapped/logs/$program.%p.log $build/$program "\$@"
WRAP
  chmod +x "$wrapped/$program"
done
e2e_start=$(date +%s)
failed=()
for script in "$source_dir"/tests/e2e/$e2e_pattern.sh; do
  name="$(basename "$script" .sh)"
  from=$(date +%s)
  if bash "$script" "$wrapped" "$source_dir" > "$wrapped/logs/e2e.$name.out" 2>&1; then
    echo "e2e.$name: passed ($(( $(date +%s) - from )) s)"
  else
    echo "e2e.$name: FAILED ($(( $(date +%s) - from )) s), output in $wrapped/logs/e2e.$name.out"
    failed+=("$name")
  fi
done
processes=$(ls "$wrapped/logs"/talvo*.log 2>/dev/null | wc -l)
with_errors=$(grep -l -E "ERROR SUMMARY: [1-9]" "$wrapped/logs"/talvo*.log 2>/dev/null || true)
# A process ended by SIGKILL (as some scripts do on purpose) writes no summary.
unfinished=$(grep -L "ERROR SUMMARY" "$wrapped/logs"/talvo*.log 2>/dev/null || true)
echo "memcheck, end-to-end: $(( $(date +%s) - e2e_start )) s, $processes processes checked," \
  "$(echo -n "$with_errors" | grep -c . || true) with errors," \
  "$(echo -n "$unfinished" | grep -c . || true) killed before their summary, ${#failed[@]} scripts failed"
for file in $with_errors; do
  echo "errors in $file:"
  grep -E "ERROR SUMMARY|Invalid|uninitialised|definitely lost" "$file" | head -5 || true
done
[ -z "$with_errors" ] || status=99
[ ${#failed[@]} -eq 0 ] || [ "$status" -ne 0 ] || status=1
exit $status

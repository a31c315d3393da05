#!/usr/bin/env bash
# Installed like a package: cmake --install into an empty prefix, then the installed talvo runs
# from an empty directory (its message file from PREFIX/share/talvo), a DOS directory's own
# TALVO.MSG still comes first, no message file at all gives the fatal message and status 1, and
# the manual page reads cleanly.
set -u
source "$(dirname "$0")/lib/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
for file in bin/talvo bin/talvo-gen share/talvo/TALVO.MSG share/man/man1/talvo.1; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
[ -x "$prefix/bin/talvo" ] && [ -x "$prefix/bin/talvo-gen" ] || fail "programs not executable"

mkdir "$work/empty" "$work/files"
cd "$work/empty" || fail "cannot enter $work/empty"
version="$("$prefix/bin/talvo" --version)" || fail "--version: status $?"
[ "$version" = "talvo $(sed -n 's/^project(talvo VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")" ] ||
  fail "--version says '$version'"

# run NAME TALVO [OPTIONS...]: a headless run that quits from the menu; the screen in files/NAME.
run() {
  local name="$1" talvo="$2"
  shift 2
  printf '%s\n' "dump $work/files/$name.txt" '"q"' > "$work/files/$name.keys"
  "$talvo" --headless --pace fast --input none --keys "$work/files/$name.keys" \
    --screen /dev/null "$@" > "$work/files/$name.out" 2>&1
  status=$?
}
run plain "$prefix/bin/talvo"
[ "$status" -eq 0 ] || fail "installed talvo in an empty directory: status $status ($(cat "$work/files/plain.out"))"
grep -q "Command:" "$work/files/plain.txt" || fail "no menu: $(cat "$work/files/plain.txt")"
[ -f TALVO.DAT ] || fail "TALVO.DAT not made in the working directory"
[ ! -e TALVO.MSG ] || fail "TALVO.MSG copied into the working directory"

# Through a link elsewhere, as a package manager's bin directory would have it.
ln -s "$prefix/bin/talvo" "$work/files/talvo-link"
run link "$work/files/talvo-link"
[ "$status" -eq 0 ] || fail "talvo through a link: status $status"
grep -q "Command:" "$work/files/link.txt" || fail "through a link: no menu"

# The DOS directory's own message file comes first.
mkdir "$work/own"
sed 's/^125 "Command: "/125 "Your choice: "/' "$source_dir/messages/talvo.msg.txt" > "$work/own.msg.txt"
"$build/tools/talvo-msgc" "$work/own.msg.txt" "$work/own/TALVO.MSG" || fail "talvo-msgc"
run own "$prefix/bin/talvo" --dir "$work/own"
[ "$status" -eq 0 ] || fail "own TALVO.MSG: status $status"
grep -q "Your choice:" "$work/files/own.txt" || fail "the DOS directory's TALVO.MSG not used"

# No message file anywhere: the fatal message, status 1.
mv "$prefix/share/talvo/TALVO.MSG" "$work/files/TALVO.MSG.away"
run missing "$prefix/bin/talvo"
[ "$status" -eq 1 ] || fail "no TALVO.MSG: status $status, not 1"
grep -q "^ERROR 9999. Cannot find menu file: TALVO.MSG" "$work/files/missing.out" ||
  fail "no TALVO.MSG: $(cat "$work/files/missing.out")"

# The manual page: clean for groff, readable through man, covering what it must.
page="$prefix/share/man/man1/talvo.1"
warnings="$(groff -t -man -ww -z "$page" 2>&1)"
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v man > /dev/null; then
  text="$(MANWIDTH=100 man -l "$page" 2> "$work/man.err")" || fail "man -l: $(cat "$work/man.err")"
  for section in SYNOPSIS OPTIONS DECODE "NAVTEX MESSAGES" "SCREENS AND KEYS" "KEY SCRIPTS" FILES \
      "EXIT STATUS"; do
    grep -q "^ *$section\$" <<< "$text" || fail "man page: no $section section"
  done
  grep -q -- "--navtex-subjects SPEC" <<< "$text" || fail "man page: --navtex-subjects missing"
  grep -q "talvo $(cut -d' ' -f2 <<< "$version")" <<< "$text" || fail "man page: version missing"
else
  echo "install: man not installed, manual page read by groff only"
fi
echo "install: ok"

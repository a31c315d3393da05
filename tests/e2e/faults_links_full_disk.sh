#!/usr/bin/env bash
# Links in the DOS directory and a full disk at first start, each case a table row:
#   the default printer file LPT1.PRN a link that leads nowhere (outside the DOS directory):
#   refused as a save refuses it, nothing is made outside; a link to an existing file is
#   followed (links put inside are the operator's own); TALVO.DAT on a disk too full to take
#   it: no file (not an empty one) is left, the menu's row 3 says so, and the next start with
#   room creates it whole. The full disk is a tmpfs inside a private mount namespace (skipped
#   where namespaces are not allowed).
# Usage: faults_links_full_disk.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
newdir() { mkdir -p "$work/$1" && cp "$build/TALVO.MSG" "$work/$1/"; }
printf 'PRINTED LINE\r\n' > "$work/text.txt"

# --- The default printer file as a link --------------------------------------------------------
# cases: name | where LPT1.PRN points (relative to $work) | the error on row 24 after P ("-":
#        none) | the file that must hold the printout ("-": none may exist at the link's end)
link_cases=(
  "dangling|outside/made.prn|Could not write all of LPT1.|-"
  "existing|outside/kept.prn|-|outside/kept.prn"
)
mkdir -p "$work/outside"
: > "$work/outside/kept.prn"
for entry in "${link_cases[@]}"; do
  IFS='|' read -r name points row24 holder <<< "$entry"
  newdir "$name"
  cp "$work/text.txt" "$work/$name/TEXT.TXT"
  ln -s "$work/$points" "$work/$name/LPT1.PRN"
  printf '%s\n' '"l" "TEXT.TXT" ENTER "p"' "wait 2" "dump $work/$name.screen" ENTER '"q"' > "$work/$name.keys"
  timeout 60 "$build/talvo" --headless --pace fast --input none --dir "$work/$name" --keys "$work/$name.keys" \
    --screen /dev/null 2> "$work/$name.err" || fail "link $name: status $? ($(cat "$work/$name.err"))"
  got=$(sed -n 24p "$work/$name.screen" | sed 's/  Press any key. *$//; s/ *$//; s/^-*$/-/')
  [ "$got" = "$row24" ] || fail "link $name: row 24: '$got'"
  if [ "$holder" = - ]; then
    [ ! -e "$work/$points" ] || fail "link $name: the printout was made outside the DOS directory"
  else
    grep -q "PRINTED LINE" "$work/$holder" || fail "link $name: $holder holds: $(cat "$work/$holder")"
  fi
done

# --- TALVO.DAT at first start on a full disk ---------------------------------------------------
if ! unshare -m true 2>/dev/null; then
  skip "links passed; the full disk part needs a mount namespace"
fi
newdir full
printf '%s\n' "dump $work/full1.menu" '"q"' > "$work/full1.keys"
printf '%s\n' "dump $work/full2.menu" '"q"' > "$work/full2.keys"
unshare -m bash -s "$build" "$work" <<'NS' || fail "mount namespace part: status $?"
build="$1" work="$2"
mount -t tmpfs -o size=64k talvo-full "$work/full" || exit 1
cp "$build/TALVO.MSG" "$work/full/"
head -c 100000 /dev/zero > "$work/full/FILLER" 2>/dev/null
"$build/talvo" --headless --pace fast --input none --dir "$work/full" --keys "$work/full1.keys" \
  --screen /dev/null 2> "$work/full.err"
echo $? > "$work/full.status"
ls -A "$work/full" > "$work/full.list"
rm "$work/full/FILLER"
"$build/talvo" --headless --pace fast --input none --dir "$work/full" --keys "$work/full2.keys" \
  --screen /dev/null 2> "$work/full.err"
xxd -p "$work/full/TALVO.DAT" | tr -d '\n' > "$work/full.dat"
NS
[ "$(cat "$work/full.status")" -eq 0 ] || fail "full disk: status $(cat "$work/full.status") ($(cat "$work/full.err"))"
[ "$(tr '\n' ' ' < "$work/full.list")" = "FILLER TALVO.MSG " ] ||
  fail "full disk: files left: $(tr '\n' ' ' < "$work/full.list")"
sed -n 3p "$work/full1.menu" | grep -q "^Could not write the settings file TALVO.DAT." ||
  fail "full disk: row 3: $(sed -n 3p "$work/full1.menu")"
sed -n 3p "$work/full2.menu" | grep -q "[^ ]" && fail "full disk: row 3 of the start with room: $(sed -n 3p "$work/full2.menu")"
[ "$(cat "$work/full.dat")" = 0000b004000000010000000400979a99eda611 ] ||
  fail "full disk: the start with room made $(cat "$work/full.dat")"
echo "ok: links and a full disk at first start"

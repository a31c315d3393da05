#!/usr/bin/env bash
# Wall time of a 1 MB load and a 1 MB save through the main menu, headless in real pace.
# The key script dumps the screen before and after the load; the save's end is the moment the
# saved file was last written. Usage: bench/save_load.sh BUILD_DIR   (target: under 1 s each)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
dir="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir "$dir/dos"
cp "$build/TALVO.MSG" "$dir/dos/"
# 13107 lines of 78 characters and CR LF: 1,048,560 bytes.
awk 'BEGIN { for (i = 0; i < 13107; ++i)
  printf "%-78.78s\r\n", "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 CQ CQ DE TALVO " i }' \
  > "$dir/dos/BIG.TXT"
cat > "$dir/keys" <<KEYS
dump $dir/before_load.txt
"l" "BIG.TXT" ENTER
dump $dir/after_load.txt
"s" "OUT.TXT" ENTER
wait 300
"q"
KEYS
"$build/talvo" --headless --pace real --input none --dir "$dir/dos" --keys "$dir/keys" &
pid=$!
for _ in $(seq 1200); do [ -f "$dir/dos/OUT.TXT" ] && break; sleep 0.1; done
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
cmp -s "$dir/dos/BIG.TXT" "$dir/dos/OUT.TXT" || { echo "the saved file differs from the loaded one"; exit 1; }
mtime() { stat -c %.9Y "$1"; }
awk -v a="$(mtime "$dir/before_load.txt")" -v b="$(mtime "$dir/after_load.txt")" \
    -v c="$(mtime "$dir/dos/OUT.TXT")" -v n="$(stat -c %s "$dir/dos/OUT.TXT")" \
  'BEGIN { printf "load of %d bytes: %.3f s wall\nsave of %d bytes: %.3f s wall\n", n, b - a, n, c - b }'
